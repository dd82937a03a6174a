#include "ui/interchange/curl_import_dialog.h"

#include "i18n/i18n.h"
#include "services/codegen/curl_parser.h"
#include "state/app_state.h"
#include "ui/common/field_theme.h"
#include "ui/common/mono_text.h"
#include "ui/common/overlay_dialog.h"
#include "ui/common/theme.h"
#include "ui/common/ui_guard.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvella {

namespace {

constexpr int curlDialogWidth = 520;
constexpr int commandLines = 8;
// Enough of the culprit to find it in the command; a whole body would bury the message.
constexpr int shownDataLength = 80;

QString reasonOf(const CurlParseException& failure) {
    if (failure.reason() == CurlParseException::Reason::noUrl)
        return t("cu.invalid");
    QString data = failure.data();
    if (data.size() > shownDataLength)
        data = data.left(shownDataLength) + u'…';
    return t("cu.bad_data", {{QStringLiteral("data"), data}});
}

QPlainTextEdit* commandArea(QWidget* parent) {
    auto* area = new QPlainTextEdit(parent);
    area->setObjectName(QStringLiteral("commandField"));
    area->setAccessibleName(t("cu.menu"));
    QFont font = monoTextStyle().font;
    font.setPixelSize(qRound(monoTextStyle().fontSize));
    area->setFont(font);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setTabChangesFocus(true);
    area->setPlaceholderText(
        QStringLiteral("curl -X POST 'https://…' -H 'Content-Type: application/json' -d '{…}'"));
    // Exactly eight lines; longer commands scroll.
    const QMargins margins = area->contentsMargins();
    const int frame = 2 * area->frameWidth() + margins.top() + margins.bottom();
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

    QObject::connect(command, &QPlainTextEdit::textChanged, dialog,
                     [dialog] { dialog->setError(QString()); });
    QObject::connect(import, &QPushButton::clicked, dialog,
                     guarded([dialog, command, &state, collectionId, folderId] {
                         SavedRequest request;
                         try {
                             request = CurlParser::parse(command->toPlainText(), collectionId, folderId);
                         } catch (const CurlParseException& failure) {
                             dialog->setError(reasonOf(failure));
                             return;
                         }
                         state.addRequest(std::move(request));
                         dialog->finish();
                     }));
    dialog->open(command);
    return dialog;
}

} // namespace orvella
