/*
 * Builds the settings dialog in the card of an OverlayDialog: two rows of theme cells above a list
 * of keyboard shortcuts. A click on a ThemeChoice just passes its theme to AppState; the highlight
 * moves when the state's changed signal makes the dialog compare the cells with the theme in
 * force. ThemeRow paints the outline and the dividers in gaps that its layout leaves free, while
 * the cells paint their own fill, so the pixel sizes in both classes have to agree. Texts are
 * looked up once, while the dialog is being built.
 */
#include "ui/settings/settings_dialog.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/text/mono_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/field_theme.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <array>

namespace orvella {

namespace {

constexpr int dialogWidth = 520;
constexpr int themeRowHeight = 32;
constexpr int keysColumnWidth = 150;

struct ThemeEntry {
    AppThemeId theme;
    const char* icon;
    const char* labelKey;
};

// Each inner array is one ThemeRow, its cells from left to right. The length of 4 is also in the
// ThemeRow constructor, so change both. A theme without an entry here would leave no cell
// highlighted while it is in force.
constexpr std::array<std::array<ThemeEntry, 4>, 2> themeRows = {{
    {{{AppThemeId::light, "light_mode", "th.light"},
      {AppThemeId::desert, "wb_sunny", "th.desert"},
      {AppThemeId::city, "location_city", "th.city"},
      {AppThemeId::green, "energy_savings_leaf", "th.green"}}},
    {{{AppThemeId::dark, "dark_mode", "th.dark"},
      {AppThemeId::midnight, "nights_stay", "th.midnight"},
      {AppThemeId::ocean, "waves", "th.ocean"},
      {AppThemeId::volcano, "local_fire_department", "th.volcano"}}},
}};

// Feeds the labels of shortcutList(); no key is bound from this table, so a changed combination
// here changes just the text shown.
struct ShortcutRow {
    QKeyCombination keys; // Ctrl is the platform's command key
    const char* descriptionKey;
};

// The Control key itself, which macOS tells apart from its command key.
#ifdef Q_OS_MACOS
constexpr Qt::Modifier controlKey = Qt::META;
#else
constexpr Qt::Modifier controlKey = Qt::CTRL;
#endif

// What the window-wide shortcuts do; Cmd+A and Cmd+C on the response are left out on purpose.
constexpr std::array<ShortcutRow, 10> shortcutRows = {{
    {Qt::CTRL | Qt::Key_S, "sc.save"},
    {Qt::CTRL | Qt::Key_W, "sc.close_tab"},
    {controlKey | Qt::Key_Tab, "sc.next_tab"},
    {controlKey | Qt::SHIFT | Qt::Key_Tab, "sc.prev_tab"},
    {Qt::CTRL | Qt::Key_Return, "sc.send"},
    {Qt::CTRL | Qt::Key_N, "c.new_request"},
    {Qt::CTRL | Qt::Key_D, "sc.duplicate"},
    {Qt::CTRL | Qt::Key_Comma, "sc.settings"},
    {Qt::CTRL | Qt::Key_F, "p.search_response"},
    {Qt::CTRL | Qt::Key_B, "sc.sidebar"},
}};

QLabel* sectionLabel(const char* key, QWidget* parent) {
    auto* label = new QLabel(upperCased(t(key)), parent);
    // QLabel otherwise guesses the format and would render a text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QStringLiteral("muted"));
    QFont font = textStyleFont(TextStyle::labelSmall);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    return label;
}

// A box with a 1-pixel outline split into equal cells by 1-pixel lines.
class ThemeRow : public QWidget {
public:
    // The margins and the spacing of 1 leave bare the pixels that paintEvent() fills with lines;
    // cells covering them would hide the lines, as children paint over their parent. At a width of
    // 520 the four cells share 520 - 2 - 3 = 515 pixels, so they are 128 or 129 wide.
    ThemeRow(const std::array<ThemeEntry, 4>& entries, QWidget* parent) : QWidget(parent) {
        setFixedHeight(themeRowHeight);
        auto* cells = new QHBoxLayout(this);
        cells->setContentsMargins(1, 1, 1, 1);
        cells->setSpacing(1);
        for (const ThemeEntry& entry : entries) {
            auto* cell =
                new ThemeChoice(entry.theme, QString::fromLatin1(entry.icon), t(entry.labelKey), this);
            // Equal cells whatever their labels, so that the dividers of both rows line up.
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            cells->addWidget(cell, 1);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor outline = currentAppTheme().scheme.outline;
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        const auto cells = findChildren<ThemeChoice*>(Qt::FindDirectChildrenOnly);
        for (const ThemeChoice* cell : cells) {
            // The divider takes the spacing pixel right after a cell: one covering 1 to 128 gets
            // its line at 129. The last cell ends at 518 in a row of 520, and 519 < 519 fails, so
            // the outline's own pixel is not painted over.
            if (cell->geometry().right() + 1 < width() - 1)
                painter.fillRect(QRect(cell->geometry().right() + 1, 1, 1, height() - 2), outline);
        }
    }
};

QWidget* shortcutList(QWidget* parent) {
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("shortcutList"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    QFont keysFont = monoTextStyle().font;
    keysFont.setPixelSize(12);
    for (const ShortcutRow& shortcut : shortcutRows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        // Named as this platform names the keys, in the interface's language where Qt has it.
        auto* keys = new QLabel(QKeySequence(shortcut.keys).toString(QKeySequence::NativeText), list);
        keys->setObjectName(QStringLiteral("shortcutKeys"));
        keys->setTextFormat(Qt::PlainText);
        keys->setFont(keysFont);
        // One width for the key column makes the descriptions start at the same x although every
        // row has its own layout.
        keys->setFixedWidth(keysColumnWidth);
        auto* description = new QLabel(t(shortcut.descriptionKey), list);
        description->setObjectName(QStringLiteral("shortcutDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setFont(sizedFont(13));
        // Sized to their text: a right-to-left text would otherwise sit at the far end of the row.
        row->addWidget(keys);
        row->addWidget(description, 0, Qt::AlignLeft);
        row->addStretch(1);
        rows->addLayout(row);
    }
    return list;
}

} // namespace

ThemeChoice::ThemeChoice(AppThemeId theme, const QString& icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_theme(theme), m_icon(icon) {
    setObjectName(QStringLiteral("theme-") + appThemeIdName(theme));
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_fade.setDuration(200);
    // The animation drives m_highlight between 0 and 1, and paintEvent() turns that into the
    // opacity of the fill.
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toReal();
        update();
    });
}

void ThemeChoice::setSelected(bool selected) {
    // showCurrent() calls this for every cell on each state change, whatever has changed;
    // returning here keeps a running fade from being restarted.
    if (m_selected == selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    m_fade.stop();
    // Starting from the present highlight avoids a jump when a fade is interrupted: a cell
    // deselected at 0.4 fades from 0.4 down to 0.
    m_fade.setStartValue(m_highlight);
    m_fade.setEndValue(selected ? 1.0 : 0.0);
    // A hidden cell takes its final value at once. The first showCurrent() runs before the dialog
    // opens, so the theme in force is highlighted from the start instead of fading in.
    if (isVisible()) {
        m_fade.start();
    } else {
        m_highlight = selected ? 1.0 : 0.0;
        update();
    }
}

QSize ThemeChoice::sizeHint() const {
    // Measured at the weight of a selected cell, so the hint does not change with the selection.
    // The height is the row's 32 less its two outline pixels.
    const QFontMetrics metrics(sizedFont(13, 600));
    return {16 + 6 + metrics.horizontalAdvance(text()) + 16, themeRowHeight - 2};
}

void ThemeChoice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = currentAppTheme();
    if (m_highlight > 0) {
        // The outer cells follow the row's rounded corners.
        QPainterPath shape;
        // Starts with four rounded corners; the half rectangles added below square off the sides
        // that face another cell. The radius of 3 is the outline's 4 less its 1-pixel line.
        shape.addRoundedRect(QRectF(rect()), 3, 3);
        QPainterPath square;
        const QRect inner = rect();
        // The row's margin puts the first cell at x = 1 and the right edge of the last at width -
        // 2, which is 518 in a row of 520. Without a parent the cell counts as both and keeps all
        // its corners round.
        const bool first = !parentWidget() || geometry().left() <= 1;
        const bool last = !parentWidget() || geometry().right() >= parentWidget()->width() - 2;
        if (!first)
            square.addRect(QRectF(inner.left(), inner.top(), inner.width() / 2.0, inner.height()));
        if (!last)
            square.addRect(
                QRectF(inner.left() + inner.width() / 2.0, inner.top(), inner.width() / 2.0, inner.height()));
        // A full highlight is the primary colour at 0.35 opacity; halfway through the fade it is
        // 0.175.
        painter.fillPath(shape.united(square), withOpacity(theme.scheme.primary, 0.35 * m_highlight));
    } else if (underMouse()) {
        painter.fillRect(rect(), withOpacity(theme.scheme.onSurface, 0.05));
    }

    painter.setFont(sizedFont(13, m_selected ? 600 : 500));
    // Taken after setFont(), because the weight depends on the selection and the label has to be
    // measured as it will be drawn.
    const QFontMetrics metrics = painter.fontMetrics();
    const int iconSize = 16;
    const int gap = 6;
    // In a cell 128 wide the label gets 128 - 16 - 6 - 8 = 98 pixels before it is shortened with
    // an ellipsis.
    const int room = width() - iconSize - gap - 8;
    const QString label =
        metrics.horizontalAdvance(text()) <= room ? text() : metrics.elidedText(text(), Qt::ElideRight, room);
    const int textWidth = metrics.horizontalAdvance(label);
    // Icon, gap and label are centred as one block: a label of 60 in a cell of 128 puts the icon
    // at (128 - 16 - 6 - 60) / 2 = 23 and the text at 45.
    const int x = (width() - iconSize - gap - textWidth) / 2;
    const QColor ink = theme.scheme.onSurface;
    painter.drawPixmap(QRect(x, (height() - iconSize) / 2, iconSize, iconSize),
                       tintedPixmap(m_icon, iconSize, ink, devicePixelRatioF()));
    painter.setPen(ink);
    painter.drawText(QRect(x + iconSize + gap, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label);
}

OverlayDialog* showSettingsDialog(QWidget* context, AppState& state) {
    auto* dialog = new OverlayDialog(context);
    QWidget* card = dialog->card();
    QVBoxLayout* body = dialog->body();

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(t("p.settings"), card);
    title->setObjectName(QStringLiteral("settingsTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(sizedFont(22));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    QToolButton* close = smallIconButton(t("c.close"), card);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(t("c.close"));
    close->setIcon(themedIcon(QStringLiteral("close"), ThemeColor::muted));
    QObject::connect(close, &QToolButton::clicked, dialog, &OverlayDialog::finish);
    titleRow->addWidget(close, 0, Qt::AlignVCenter);
    body->addLayout(titleRow);
    body->addSpacing(16);

    auto* content = new QWidget(card);
    content->setFixedWidth(dialogWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sectionLabel("st.theme", content), 0, Qt::AlignLeft);
    column->addSpacing(8);
    for (std::size_t i = 0; i < themeRows.size(); ++i) {
        if (i > 0)
            column->addSpacing(8);
        column->addWidget(new ThemeRow(themeRows[i], content));
    }
    column->addSpacing(20);
    column->addWidget(sectionLabel("st.shortcuts", content), 0, Qt::AlignLeft);
    column->addSpacing(8);
    column->addWidget(shortcutList(content));
    body->addWidget(content);

    // Has to follow the building of both rows. The search is recursive, as the cells are children
    // of the rows and not of content.
    const auto cells = content->findChildren<ThemeChoice*>();
    // Outlives this function through the connection below, so it copies the list of cells. The
    // state is held by reference and must outlive the dialog.
    const auto showCurrent = [cells, &state] {
        const AppThemeId current = state.themeId();
        for (ThemeChoice* cell : cells)
            cell->setSelected(cell->theme() == current);
    };
    // The click does not select the cell itself; the highlight waits for the changed signal, so it
    // shows what the state holds and not what was pressed.
    for (ThemeChoice* cell : cells) {
        QObject::connect(cell, &ThemeChoice::clicked, dialog,
                         guarded([&state, theme = cell->theme()] { state.setThemeId(theme); }));
    }
    // With the dialog as context the connection ends when the dialog is destroyed, and the cells
    // it points to go with the dialog.
    QObject::connect(&state, &AppState::changed, dialog, showCurrent);
    showCurrent();

    withVisibleFields(card);
    dialog->open();
    return dialog;
}

} // namespace orvella
