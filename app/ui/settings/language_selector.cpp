/*
 * Paints the button that shows the UI language and builds the menu that changes it. A click runs
 * openMenu(), which fills a grid of LanguageItem rows inside a QMenu; a chosen row closes the menu
 * and hands its language code to AppState from the event loop. Button and rows paint themselves
 * and share flagImage() and languageName(), so both show a language the same way. m_menu is a
 * QPointer that turns null once the closed menu is deleted, and that is what allows the next click
 * to open a new one.
 */
#include "ui/settings/language_selector.h"

#include "i18n/i18n.h"
#include "i18n/languages.h"
#include "state/app_state.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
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
constexpr int menuPadding = 4;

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
        // Hover tracking makes Qt repaint the row when the pointer enters or leaves, which the
        // underMouse() test in paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setFont(sizedFont(12.5, current ? 600 : 400));
    }

    bool isCurrent() const { return m_current; }

protected:
    // Arrows move through the grid of languages, Return chooses.
    void keyPressEvent(QKeyEvent* event) override {
        // click() emits clicked just as the mouse does, so Return runs the handler that openMenu()
        // connects to the row.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        // The row finds its neighbours through the layout of its parent, so it has to sit directly
        // in the grid widget. Without such a grid the key gets the ordinary button treatment.
        auto* grid = parentWidget() ? qobject_cast<QGridLayout*>(parentWidget()->layout()) : nullptr;
        const int at = grid ? grid->indexOf(this) : -1;
        if (at < 0)
            return QAbstractButton::keyPressEvent(event);
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
        // QGridLayout mirrors its columns in a right-to-left interface: column 0 is then the
        // rightmost, so Left has to go to the next higher column.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        switch (event->key()) {
        case Qt::Key_Up:
            --row;
            break;
        case Qt::Key_Down:
            ++row;
            break;
        case Qt::Key_Left:
            column += rtl ? 1 : -1;
            break;
        case Qt::Key_Right:
            column += rtl ? -1 : 1;
            break;
        default:
            return QAbstractButton::keyPressEvent(event);
        }
        // A position outside the grid, or an unfilled cell of the last column, has no item, so the
        // focus stays where it is instead of wrapping round.
        if (QLayoutItem* next = grid->itemAtPosition(row, column); next && next->widget())
            next->widget()->setFocus(Qt::TabFocusReason);
    }

    // A name 60 pixels wide gives 12 + 22 + 8 + 60 + 24 = 126. paintEvent() leaves the text 126 -
    // 24 - 22 - 8 = 72 of these, so 12 pixels stay spare after the name. Change the two sums
    // together.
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
        // Right-to-left puts the flag at the right edge with the name before it. In a row 126 wide
        // the flag starts at 126 - 12 - 22 = 92 and the text box covers 12 to 84, which keeps the
        // gap of 8.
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

// Works in device pixels: at a ratio of 2 the box is 44 x 28 and the corner radius 4. A picture
// that fails to load gives a transparent pixmap of the same size, so callers need no special case.
QPixmap flagImage(const QString& flagAsset, qreal devicePixelRatio) {
    const QSize pixels = flagSize * devicePixelRatio;
    QPixmap result(pixels);
    result.fill(Qt::transparent);
    const QPixmap source(QStringLiteral(":/") + flagAsset);
    if (!source.isNull()) {
        // Expanding fills the box on both axes and lets one of them overflow. A square 40 x 40
        // picture becomes 44 x 44 in a 44 x 28 box and is drawn at y = (28 - 44) / 2 = -8, cutting
        // equal strips off top and bottom.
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
    // Set after the drawing, because a painter opened on a pixmap with a ratio works in logical
    // units and would scale the pixel coordinates used above once more.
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

// Adds up the same steps that paintEvent() takes from left to right. With a text of 50 pixels the
// flag starts at 8, the text at 36 and the arrow at 88; the arrow ends at 104 and the margin makes
// it 108.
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
    // The half-pixel inset puts the centre line of the 1-pixel pen in the middle of the edge
    // pixels, so the outline is neither cut off nor smeared over two pixels.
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
    // Closing deletes the menu with its rows and so clears m_menu. Without this the check at the
    // top would keep the menu from opening a second time.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->setAccessibleName(t("p.language"));

    // The menu opens under the button, or above it when there is more room there, and takes as many
    // columns as that room needs: every language shows and nothing covers the button.
    const QRect screen =
        (window()->screen() ? window()->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    const QRect button(mapToGlobal(QPoint(0, 0)), size());
    // Height that the rows cannot use: the style sheet's padding of 4 and one more pixel, at top
    // and bottom, 10 in total.
    const int frame = 2 * (menuPadding + 1);
    const int below = screen.bottom() - button.bottom() - frame;
    const int above = button.top() - screen.top() - frame;
    // With 9 languages one column needs 288 pixels. Room of 300 below is enough even if there is
    // more above; with 200 below and 500 above the menu goes above.
    const bool opensBelow = below >= above || below >= int(appLanguages().size()) * itemHeight;
    // Room for 200 pixels gives 200 / 32 = 6 rows, so 9 languages take columns of 6 and 3. The
    // lower bound of 1 covers a button with hardly any room and keeps the divisions by rows below
    // valid. appLanguages() must not be empty, or the bounds of the clamp would cross.
    const int rows = std::clamp((opensBelow ? below : above) / itemHeight, 1, int(appLanguages().size()));

    auto* grid = new QWidget(m_menu);
    grid->setObjectName(QStringLiteral("languageGrid"));
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    const QString current = m_state.language().code;
    LanguageItem* currentItem = nullptr;
    int index = 0;
    for (const AppLanguage& language : appLanguages()) {
        auto* item = new LanguageItem(language, language.code == current, grid);
        // Fills column by column: with 6 rows, index 7 lands in row 1 of column 1.
        cells->addWidget(item, index % rows, index / rows);
        ++index;
        if (item->isCurrent())
            currentItem = item;
        // Applied once the menu has gone.
        connect(item, &QAbstractButton::clicked, this, [this, code = language.code] {
            // Deletion on close is deferred to the event loop, so the row whose signal is being
            // handled outlives this function.
            if (m_menu)
                m_menu->close();
            // The call captures the state and the code, nothing of the menu or this button, and
            // m_state as context drops it if the state is destroyed first.
            QTimer::singleShot(0, &m_state,
                               [state = &m_state, code] { runGuarded([&] { state->setLanguage(code); }); });
        });
    }
    auto* action = new QWidgetAction(m_menu);
    action->setDefaultWidget(grid);
    m_menu->addAction(action);
    m_menu->setStyleSheet(QStringLiteral("QMenu { padding: %1px 0; }").arg(menuPadding));

    // Measured after the row widget and the style sheet are in place, since both count towards the
    // size that positions the menu.
    const QSize menuSize = m_menu->sizeHint();
    // QRect::right() is the last pixel inside, hence the + 1. For a button covering 100 to 207 and
    // a menu 200 wide, right-to-left gives 207 + 1 - 200 = 8, so the right edges meet;
    // left-to-right gives 100.
    QPoint at(isRightToLeft() ? button.right() + 1 - menuSize.width() : button.left(),
              opensBelow ? button.bottom() + 1 : button.top() - menuSize.height());
    // Moves the menu sideways onto the screen: with pixels 0 to 1919 and a menu 300 wide, x is at
    // most 1620. A menu wider than the screen starts at its left edge, because the inner max keeps
    // the bounds in order.
    at.setX(
        std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - menuSize.width())));
    m_menu->popup(at);
    // The arrow keys then start from the language in force.
    if (currentItem)
        currentItem->setFocus(Qt::PopupFocusReason);
}

} // namespace orvella
