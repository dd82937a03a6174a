/*
 * Shows an overlay dialog that takes a curl command and hands the request parsed from it to the
 * application state. Pressing Import parses the current text anew: a parse failure or a list of
 * unread inputs becomes an error message and leaves the dialog open, otherwise the request is
 * added and the dialog finishes. The two handlers share one remembered text, which an edit clears,
 * so a confirmation holds just for the command the user was told about.
 */
#include "ui/interchange/curl_import_dialog.h"

#include "i18n/i18n.h"
#include "services/codegen/curl_parser.h"
#include "state/app_state.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/text/mono_text.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace orvella {

namespace {

constexpr int curlDialogWidth = 520;
constexpr int commandLines = 8;

// What the command reads that the import cannot see, named as the command names it.
QString unreadMessage(const QStringList& inputs) {
    QStringList names;
    for (const QString& input : inputs) {
        // A dash stands for standard input and gets a translated label. Repeats are dropped in
        // first-seen order, so a.txt, -, a.txt gives a.txt and that label.
        const QString name = input == u"-" ? t("cu.stdin") : input;
        if (!names.contains(name))
            names << name;
    }
    return t("cu.unread", {{QStringLiteral("names"), names.join(QStringLiteral(", "))}});
}

QPlainTextEdit* commandArea(QWidget* parent) {
    auto* area = new QPlainTextEdit(parent);
    area->setObjectName(QStringLiteral("commandField"));
    area->setAccessibleName(t("cu.menu"));
    QFont font = monoTextStyle().font;
    font.setPixelSize(qRound(monoTextStyle().fontSize));
    area->setFont(font);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves the focus on instead of typing a tab into the command.
    area->setTabChangesFocus(true);
    area->setPlaceholderText(
        QStringLiteral("curl -X POST 'https://…' -H 'Content-Type: application/json' -d '{…}'"));
    // Exactly eight lines; longer commands scroll.
    const QMargins margins = area->contentsMargins();
    const int frame = 2 * area->frameWidth() + margins.top() + margins.bottom();
    // With a line spacing of 16 and a document margin of 4 this is 8 * 16 + 2 * 4 = 136, plus the
    // frame and margins.
    area->setFixedHeight(QFontMetrics(font).lineSpacing() * commandLines +
                         2 * static_cast<int>(area->document()->documentMargin()) + frame);
    return area;
}

} // namespace

OverlayDialog* showCurlImportDialog(QWidget* context, AppState& state, const QString& collectionId,
                                    const std::optional<QString>& folderId) {
    auto* dialog = new OverlayDialog(context);
    QWidget* card = dialog->card();
    card->setFixedWidth(curlDialogWidth);
    dialog->setTitle(t("cu.menu"));
    auto* hint = new QLabel(t("cu.hint"), card);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    hint->setFont(sizedFont(12.5));
    hint->setProperty("role", QStringLiteral("muted"));
    dialog->body()->addWidget(hint);
    dialog->body()->addSpacing(10);
    QPlainTextEdit* command = commandArea(card);
    dialog->body()->addWidget(command);
    dialog->addCancelButton(t("c.cancel"));
    QPushButton* import = dialog->addActionButton(t("c.import"));
    withVisibleFields(card);
    withTallButtons(card);

    // A command that reads files is imported on the second press, once the user has been told.
    auto toldFor = std::make_shared<std::optional<QString>>();
    // An edit makes the shown message stale and withdraws the confirmation, even if the user then
    // types the same command again.
    QObject::connect(command, &QPlainTextEdit::textChanged, dialog, [dialog, toldFor] {
        dialog->setError(QString());
        toldFor->reset();
    });
    // The state is captured by reference, so it has to outlive the dialog.
    QObject::connect(import, &QPushButton::clicked, dialog,
                     guarded([dialog, command, &state, collectionId, folderId, toldFor] {
                         const QString text = command->toPlainText();
                         SavedRequest request;
                         QStringList unread;
                         try {
                             request = CurlParser::parse(text, collectionId, folderId, &unread);
                         } catch (const CurlParseException&) {
                             dialog->setError(t("cu.invalid"));
                             return;
                         }
                         // An unset optional equals no text, so the first press with unread inputs
                         // stops here; a second press with the text unchanged finds it equal and
                         // goes on.
                         if (!unread.isEmpty() && *toldFor != text) {
                             *toldFor = text;
                             dialog->setError(unreadMessage(unread));
                             return;
                         }
                         state.addRequest(std::move(request));
                         dialog->finish();
                     }));
    dialog->open(command);
    return dialog;
}

} // namespace orvella
