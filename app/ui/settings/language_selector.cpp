#include "ui/settings/language_selector.h"

#include "i18n/i18n.h"
#include "i18n/languages.h"
#include "state/app_state.h"
#include "ui/common/app_icons.h"
#include "ui/common/theme.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWidgetAction>

namespace orvella {

namespace {

constexpr QSize flagSize(22, 14);
constexpr int selectorHeight = 24;
constexpr int itemHeight = 32;
constexpr int itemPadding = 12;
constexpr int flagGap = 8;
constexpr int arrowSize = 16;

QString languageName(const AppLanguage& language) {
    return t(QStringLiteral("lang.") + language.code);
}

// One row of the language menu: flag and name; the current language's name is semi-bold.
class LanguageItem : public QAbstractButton {
public:
    LanguageItem(const AppLanguage& language, bool current, QWidget* parent)
        : QAbstractButton(parent), m_flag(language.flagAsset()), m_current(current) {
        setObjectName(QStringLiteral("language-") + language.code);
        setText(languageName(language));
        setAccessibleName(text());
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setFont(sizedFont(12.5, current ? 600 : 400));
    }

    bool isCurrent() const { return m_current; }

    QSize sizeHint() const override {
        return {itemPadding + flagSize.width() + flagGap + fontMetrics().horizontalAdvance(text()) +
                    2 * itemPadding,
                itemHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppTheme& theme = currentAppTheme();
        if (underMouse() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(theme.scheme.onSurface, 0.08));
            painter.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 4, 4);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int flagX = rtl ? width() - itemPadding - flagSize.width() : itemPadding;
        painter.drawPixmap(flagX, (height() - flagSize.height()) / 2, flagImage(m_flag, devicePixelRatioF()));
        const int textX = rtl ? itemPadding : flagX + flagSize.width() + flagGap;
        painter.setPen(theme.scheme.onSurface);
        painter.drawText(QRect(textX, 0, width() - itemPadding * 2 - flagSize.width() - flagGap, height()),
                         Qt::AlignVCenter | Qt::AlignLeading, text());
    }

private:
    QString m_flag;
    bool m_current;
};

} // namespace

QPixmap flagImage(const QString& flagAsset, qreal devicePixelRatio) {
    const QSize pixels = flagSize * devicePixelRatio;
    QPixmap result(pixels);
    result.fill(Qt::transparent);
    const QPixmap source(QStringLiteral(":/") + flagAsset);
    if (!source.isNull()) {
        const QPixmap cover = source.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), 2 * devicePixelRatio,
                            2 * devicePixelRatio);
        painter.setClipPath(clip);
        painter.drawPixmap((pixels.width() - cover.width()) / 2, (pixels.height() - cover.height()) / 2,
                           cover);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

LanguageSelector::LanguageSelector(AppState& state, QWidget* parent)
    : QAbstractButton(parent), m_state(state) {
    setObjectName(QStringLiteral("languageSelector"));
    setFixedHeight(selectorHeight);
    setFont(sizedFont(12));
    translated(this, [this] {
        setText(languageName(m_state.language()));
        setToolTip(t("p.language"));
        setAccessibleName(t("p.language"));
    });
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, guarded([this] { openMenu(); }));
}

QSize LanguageSelector::sizeHint() const {
    return {8 + flagSize.width() + 6 + fontMetrics().horizontalAdvance(text()) + 2 + arrowSize + 4,
            selectorHeight};
}

void LanguageSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = currentAppTheme();
    painter.setPen(QPen(theme.scheme.outlineVariant, 1));
    painter.setBrush(underMouse() || isDown() ? withOpacity(theme.scheme.onSurface, 0.08)
                                              : QColor(Qt::transparent));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

    int x = 8;
    painter.drawPixmap(x, (height() - flagSize.height()) / 2,
                       flagImage(m_state.language().flagAsset(), devicePixelRatioF()));
    x += flagSize.width() + 6;
    const int textWidth = fontMetrics().horizontalAdvance(text());
    painter.setPen(theme.scheme.onSurface);
    painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + 2;
    painter.drawPixmap(
        x, (height() - arrowSize) / 2,
        tintedPixmap(QStringLiteral("arrow_drop_down"), arrowSize, theme.mutedText(), devicePixelRatioF()));
}

void LanguageSelector::openMenu() {
    if (m_menu)
        return;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("languageMenu"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString current = m_state.language().code;
    for (const AppLanguage& language : appLanguages()) {
        auto* action = new QWidgetAction(m_menu);
        auto* item = new LanguageItem(language, language.code == current, m_menu);
        action->setDefaultWidget(item);
        action->setText(item->text());
        m_menu->addAction(action);
        connect(item, &QAbstractButton::clicked, action, &QAction::trigger);
        // Applied once the menu has gone.
        connect(action, &QAction::triggered, this, [this, code = language.code] {
            if (m_menu)
                m_menu->close();
            QTimer::singleShot(0, &m_state,
                               [state = &m_state, code] { runGuarded([&] { state->setLanguage(code); }); });
        });
    }
    // 31 rows are taller than many screens: the menu then keeps inside the screen and scrolls (arrows
    // at its ends, the wheel) instead of running off its bottom edge.
    m_menu->setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

} // namespace orvella
