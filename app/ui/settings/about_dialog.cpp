/*
 * Builds and opens the About dialog: icon, product name, version, release date and links that open
 * in the browser. showAboutAppDialog assembles it from plainLabel and linkButton, and
 * formatReleaseDate turns the stored date into the current language's form. The close button lies
 * outside the layouts; a CornerPlacement object keeps it in the card's corner. Texts and page
 * addresses are taken when the dialog is built.
 */
#include "ui/settings/about_dialog.h"

#include "app_info.h"
#include "i18n/i18n.h"
#include "services/oauth/open_url.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvella {

namespace {

constexpr int maxDialogWidth = 480;
constexpr int iconSize = 72;
constexpr int closeInset = 4;

// Plain text format keeps Qt from reading markup into a translated text.
QLabel* plainLabel(const QString& text, const QFont& font, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// A click opens the address captured here; changing the "url" property later does not change the
// target.
QPushButton* linkButton(const QString& text, const QString& name, const QString& url, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setProperty("kind", QStringLiteral("text"));
    button->setProperty("link", true);
    button->setProperty("url", url);
    button->setFont(sizedFont(13, 500));
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, guarded([url] { openBrowser(QUrl(url)); }));
    return button;
}

// Keeps a button in the top right corner of its parent while the parent changes size.
class CornerPlacement : public QObject {
public:
    // Owned by the button, so it goes away together with it. The first placement is done at once,
    // as no resize may have come yet.
    CornerPlacement(QWidget* button, QWidget* parent) : QObject(button), m_button(button) {
        parent->installEventFilter(this);
        place();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            place();
        // The event is only observed; returning true would keep the parent from handling its own
        // resize.
        return false;
    }

private:
    void place() {
        const QWidget* parent = m_button->parentWidget();
        const QSize size = m_button->sizeHint();
        // In a parent 480 wide, a button 28 wide is put at 480 - 28 - 4 = 448, and at 4 when the
        // layout runs right to left.
        const int x = parent->layoutDirection() == Qt::RightToLeft
                          ? closeInset
                          : parent->width() - size.width() - closeInset;
        m_button->setGeometry(x, closeInset, size.width(), size.height());
        // The button shares its area with the card's contents and has to stay above them to be
        // seen and clicked.
        m_button->raise();
    }

    QWidget* m_button;
};

} // namespace

// Must stay in year-month-day form with hyphens, which formatReleaseDate splits on.
QString releaseDate() {
    return QStringLiteral("2026-11-13");
}

// Falls back to the date as given when it does not have three parts or its month has no name in
// the list.
QString formatReleaseDate(const QString& date) {
    const QStringList parts = date.split(u'-');
    if (parts.size() != 3)
        return date;
    // Leading zeros go away here: "03" becomes 3 and picks the third name, at index 2. A part that
    // is not a number becomes 0, which the month check below rejects.
    const int month = parts[1].toInt();
    const int day = parts[2].toInt();
    // The translation has to list the month names in calendar order, separated by commas.
    const QStringList months = t("about.months").split(u',');
    if (month < 1 || month > months.size())
        return date;
    // The parts are passed by name, so each translation can put them in its own order.
    return t("about.date_fmt", {{QStringLiteral("m"), months[month - 1]},
                                {QStringLiteral("d"), QString::number(day)},
                                {QStringLiteral("y"), parts[0]}});
}

OverlayDialog* showAboutAppDialog(QWidget* context) {
    auto* dialog = new OverlayDialog(context);
    QWidget* card = dialog->card();
    card->setMaximumWidth(maxDialogWidth);
    QVBoxLayout* body = dialog->body();

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(QPixmap(QStringLiteral(":/assets/icons/icon_128.png")));
    // Without scaling, the image would be drawn at its own size and cut to the label.
    icon->setScaledContents(true);
    icon->setFixedSize(iconSize, iconSize);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    // Together with the stretch after the last line, this centres the three lines vertically
    // beside the icon.
    lines->addStretch(1);
    // Sized to their text, so that a right-to-left text stays beside the icon.
    lines->addWidget(
        plainLabel(QStringLiteral("Orvella"), sizedFont(22, 600), QStringLiteral("productName"), card), 0,
        Qt::AlignLeft);
    lines->addWidget(plainLabel(t("about.version", {{QStringLiteral("v"), AppInfo::appVersion()}}),
                                sizedFont(14, 500), QStringLiteral("versionLine"), card),
                     0, Qt::AlignLeft);
    QLabel* released = plainLabel(t("about.released", {{QStringLiteral("date"), formatReleaseDate()}}),
                                  sizedFont(13), QStringLiteral("releasedLine"), card);
    released->setProperty("role", QStringLiteral("muted"));
    lines->addWidget(released, 0, Qt::AlignLeft);
    lines->addStretch(1);
    header->addLayout(lines, 1);
    body->addLayout(header);
    body->addSpacing(20);

    auto* siteRow = new QHBoxLayout;
    siteRow->addWidget(linkButton(t("about.site"), QStringLiteral("siteLink"), AppInfo::siteBaseUrl(), card));
    siteRow->addStretch(1);
    body->addLayout(siteRow);
    auto* pagesRow = new QHBoxLayout;
    pagesRow->setSpacing(6);
    // Read once, so both pages open in the same language.
    const QString language = currentLanguageCode();
    pagesRow->addWidget(linkButton(t("about.privacy"), QStringLiteral("privacyLink"),
                                   AppInfo::pageUrl(language, QStringLiteral("privacy-policy")), card));
    pagesRow->addWidget(linkButton(t("about.terms"), QStringLiteral("termsLink"),
                                   AppInfo::pageUrl(language, QStringLiteral("terms-of-service")), card));
    pagesRow->addStretch(1);
    body->addLayout(pagesRow);

    QToolButton* close = smallIconButton(t("c.close"), card);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(t("c.close"));
    close->setIcon(themedIcon(QStringLiteral("close"), ThemeColor::muted));
    QObject::connect(close, &QToolButton::clicked, dialog, &OverlayDialog::finish);
    // Created after the contents, so that its first placement raises the button above them. The
    // button owns it, hence no pointer is kept.
    new CornerPlacement(close, card);

    withTallButtons(card);
    dialog->open();
    return dialog;
}

} // namespace orvella
