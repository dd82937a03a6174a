/*
 * Supplies shared widgets and text helpers: elided labels, panel headers, method and status marks,
 * empty states, resize handles and icon buttons. Long text is cut to a bounded prefix before it is
 * elided or measured, so the cost follows the width and not the length. Method, status, handle and
 * toggle colours come from currentAppTheme() when asked for, not from stored values. Callbacks for
 * drags and presses run under runGuarded(), and the variants that take keys go through
 * translated() to follow the language.
 */
#include "ui/controls/common.h"

#include "i18n/i18n.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/theme/app_icons.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace orvella {

// The match is exact and case-sensitive, so "get" or an empty method takes the `other` colour.
QColor methodColor(const QString& method) {
    const MethodColors& colors = currentAppTheme().methods;
    const std::pair<QStringView, const QColor*> named[] = {
        {u"GET", &colors.get},     {u"POST", &colors.post},  {u"PUT", &colors.put},
        {u"PATCH", &colors.patch}, {u"DELETE", &colors.del}, {u"HEAD", &colors.head}};
    for (const auto& [name, color] : named)
        if (name == method)
            return *color;
    return colors.other;
}

// Reuses the method colours, testing upper bounds in rising order: 204 gives the GET colour, 302
// the PUT one, 404 the POST one and 503 the DELETE one. Codes below 200, zero and negative ones
// included, fall into the first band.
QColor statusColor(int statusCode) {
    const MethodColors& colors = currentAppTheme().methods;
    if (statusCode < 300)
        return colors.get;
    if (statusCode < 400)
        return colors.put;
    if (statusCode < 500)
        return colors.post;
    return colors.del;
}

namespace {

// The characters of `text` that a line `width` pixels wide could show: no glyph that shows is
// narrower than a pixel, and a few characters may join into one.
qsizetype shownLength(const QString& text, int width) {
    // A width of 100 allows 216 UTF-16 units; a negative width counts as 0 and allows 16. The
    // conversion to qsizetype comes before the doubling, so a huge width does not overflow int.
    const qsizetype shown = 2 * qsizetype(std::max(width, 0)) + 16;
    if (text.size() <= shown)
        return text.size();
    // A cut between the two halves of a surrogate pair would leave a broken character, so it moves
    // back by one unit. The index is valid because the text is longer than `shown` here.
    return text.at(shown).isLowSurrogate() ? shown - 1 : shown;
}

// No label is wider than a screen.
constexpr int kWidestLabel = 4096;

// `text` cut after `length` characters, with an ellipsis when that drops some.
QString firstOf(const QString& text, qsizetype length) {
    // `length` comes from shownLength() and so never exceeds the text's size, which first()
    // requires.
    return length == text.size() ? text : text.first(length) + QChar(0x2026);
}

} // namespace

// The rough cut comes first so that the metrics only have to lay out a bounded prefix; they then
// do the exact elision to `width`.
QString elidedText(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.elidedText(firstOf(text, shownLength(text, width)), Qt::ElideRight, width);
}

QString tooltipText(const QString& text) {
    // 512 is a width in pixels here, not a character count: texts of up to 1040 units stay whole.
    return firstOf(text, shownLength(text, 512));
}

// Gives the exact width of a text short enough to measure whole, even beyond `limit`. A longer one
// is measured by its prefix and raised to at least `limit`, so a text that was cut never passes
// for a narrow one.
int boundedAdvance(const QFontMetrics& metrics, const QString& text, int limit) {
    const qsizetype shown = shownLength(text, limit);
    if (shown == text.size())
        return metrics.horizontalAdvance(text);
    return std::max(limit, metrics.horizontalAdvance(text.first(shown)));
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    // The layout may give the label any width, so a long text is elided instead of widening its
    // panel.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const {
    // A widget without a maximum of its own reports a huge one, so kWidestLabel caps it. At 4096
    // pixels, texts of up to 8208 units use QLabel's own hint, and longer ones are estimated from
    // a prefix.
    const int widest = std::min(maximumWidth(), kWidestLabel);
    if (text().size() <= shownLength(text(), widest))
        return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    return QSize(boundedAdvance(fontMetrics(), text(), widest) + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, fontMetrics().height());
}

// Draws the text itself so that the elision fits the present width at each paint, while text()
// keeps the full string. The pen comes from the palette, which is how MethodBadge colours its
// text.
void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine,
                     elidedText(fontMetrics(), text(), area.width()));
}

PanelHeader::PanelHeader(const QString& title, const QList<QWidget*>& actions, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(4);
    auto* label = new ElidedLabel(upperCased(title), this);
    m_title = label;
    label->setObjectName(QStringLiteral("panelHeaderTitle"));
    label->setProperty("role", QStringLiteral("muted"));
    QFont font = textStyleFont(TextStyle::labelSmall);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // The title takes the spare width and elides when the actions leave too little. Adding the
    // actions to the row also makes the header their parent.
    row->addWidget(label, 1);
    for (QWidget* action : actions)
        row->addWidget(action);
}

void PanelHeader::setTitle(const QString& title) {
    m_title->setText(upperCased(title));
}

MethodBadge::MethodBadge(const QString& method, std::optional<int> width, qreal size, QWidget* parent)
    : ElidedLabel(method, parent) {
    QFont font = sizedFont(size, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    setFont(font);
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // Without a fixed width the badge swaps the Ignored policy of ElidedLabel for Preferred, so
    // the layout takes its text width into account.
    if (width)
        setFixedWidth(*width);
    else
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMethod(method);
}

void MethodBadge::setMethod(const QString& method) {
    setText(method);
    colour();
}

// A new application style sheet reaches the badge as a StyleChange, and the method's colour is
// then looked up again.
void MethodBadge::changeEvent(QEvent* event) {
    ElidedLabel::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        colour();
}

void MethodBadge::colour() {
    const QColor color = methodColor(text());
    // setPalette() sends change events of its own, so it is skipped when the colour is already in
    // place.
    if (palette().color(QPalette::WindowText) == color)
        return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

StatusPill::StatusPill(const QString& text, ColorSource color, QWidget* parent) : QWidget(parent) {
    setFont(sizedFont(12.5, 600));
    set(text, std::move(color));
}

void StatusPill::set(const QString& text, ColorSource color) {
    m_text = text;
    m_color = std::move(color);
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask for it again; update() alone
    // would only repaint.
    updateGeometry();
    update();
}

// Passes a function rather than a finished colour, so that the status colour can be worked out
// anew under another theme.
void StatusPill::setStatus(const QString& text, int statusCode) {
    set(text, [statusCode] { return statusColor(statusCode); });
}

QSize StatusPill::sizeHint() const {
    // A dot of 7 pixels, a gap of 6, then the text. paintEvent() starts the text at 13 to match,
    // so these numbers must change together.
    return QSize(7 + 6 + fontMetrics().horizontalAdvance(m_text), std::max(7, fontMetrics().height()));
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor color = this->color();
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, (height() - 7) / 2.0, 7, 7));
    painter.setPen(color);
    painter.drawText(QRect(13, 0, width() - 13, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_text);
}

namespace {

// An icon tinted with a theme colour when it paints.
class ThemedIconLabel : public QWidget {
public:
    ThemedIconLabel(const QString& name, int size, ThemeColor color, qreal opacity, QWidget* parent)
        : QWidget(parent), m_icon(themedIcon(name, color, opacity)) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_icon.paint(&painter, rect());
    }

private:
    QIcon m_icon;
};

} // namespace

EmptyState::EmptyState(const QString& iconName, const QString& title, const QString& message,
                       QAbstractButton* action, QWidget* parent)
    : QWidget(parent) {
    // The column has a layout inside but sits in none itself: placeColumn() sets its geometry on
    // each resize and change of text.
    m_column = new QWidget(this);
    auto* layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* icon = new ThemedIconLabel(iconName, 30, ThemeColor::muted, 0.7, m_column);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    auto* titleLabel = new QLabel(title, m_column);
    m_title = titleLabel;
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(textStyleFont(TextStyle::titleSmall));
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addSpacing(4);

    auto* messageLabel = new QLabel(message, m_column);
    m_message = messageLabel;
    messageLabel->setObjectName(QStringLiteral("emptyStateMessage"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setFont(textStyleFont(TextStyle::bodySmall));
    messageLabel->setProperty("role", QStringLiteral("muted"));
    messageLabel->setAlignment(Qt::AlignHCenter);
    messageLabel->setWordWrap(true);
    layout->addWidget(messageLabel);

    if (action) {
        layout->addSpacing(14);
        // The action is optional; once given, it belongs to the column and is destroyed with it.
        action->setParent(m_column);
        layout->addWidget(action, 0, Qt::AlignHCenter);
    }
}

void EmptyState::setTexts(const QString& title, const QString& message) {
    m_title->setText(title);
    m_message->setText(message);
    // The column's height follows the wrapped texts.
    placeColumn();
}

void EmptyState::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeColumn();
}

void EmptyState::placeColumn() {
    // Wrapped text needs its height for the width it gets, which box layouts do not pass on.
    const int columnWidth = std::min(maxColumnWidth, width());
    const int columnHeight = m_column->layout()->heightForWidth(columnWidth);
    // Centred, but never above the top edge: a column 140 high in a widget 100 high would start at
    // -20 and lose its icon, so it starts at 0 and is clipped at the bottom.
    m_column->setGeometry((width() - columnWidth) / 2, std::max(0, (height() - columnHeight) / 2),
                          columnWidth, columnHeight);
}

QSize EmptyState::minimumSizeHint() const {
    // Lets the surrounding panel shrink freely; the column is then clipped.
    return QSize(0, 0);
}

// The title starts empty because translated() sets it at once. `titleKey` is kept as a pointer,
// not copied, so it must outlive the header, as a string literal does.
PanelHeader* translatedPanelHeader(const char* titleKey, const QList<QWidget*>& actions, QWidget* parent) {
    auto* header = new PanelHeader(QString(), actions, parent);
    translated(header, [header, titleKey] { header->setTitle(t(titleKey)); });
    return header;
}

EmptyState* translatedEmptyState(const QString& iconName, const char* titleKey, const char* messageKey,
                                 QAbstractButton* action, QWidget* parent) {
    auto* state = new EmptyState(iconName, QString(), QString(), action, parent);
    // Both keys are held as pointers for as long as the state lives, so they need the same
    // lifetime.
    translated(state, [state, titleKey, messageKey] { state->setTexts(t(titleKey), t(messageKey)); });
    return state;
}

ResizeHandle::ResizeHandle(bool vertical, std::function<void(double)> onDrag, std::function<void()> onDragEnd,
                           QWidget* parent)
    : QWidget(parent), m_vertical(vertical), m_onDrag(std::move(onDrag)), m_onDragEnd(std::move(onDragEnd)) {
    // `vertical` describes the line, not the movement: a vertical handle has a fixed width and is
    // dragged sideways.
    if (vertical) {
        setFixedWidth(thickness);
        setCursor(Qt::SplitHCursor);
    } else {
        setFixedHeight(thickness);
        setCursor(Qt::SplitVCursor);
    }
    setAttribute(Qt::WA_Hover);
}

void ResizeHandle::paintEvent(QPaintEvent*) {
    const AppTheme& theme = currentAppTheme();
    QPainter painter(this);
    const int line = m_hovered ? 2 : 1;
    const QColor color = m_hovered ? theme.scheme.primary : theme.divider;
    if (m_vertical)
        painter.fillRect(QRect((width() - line) / 2, 0, line, height()), color);
    else
        painter.fillRect(QRect(0, (height() - line) / 2, width(), line), color);
}

void ResizeHandle::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}

void ResizeHandle::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // The stored position doubles as the sign that a drag is on: moves are ignored while it is
    // empty, and endDrag() clears it. It is a global position because the handle may itself move
    // while panels are resized, which would distort local coordinates.
    m_lastGlobal = event->globalPosition();
    event->accept();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!m_lastGlobal)
        return;
    const QPointF global = event->globalPosition();
    // Each move reports the step since the last one, not the distance from the press: x going from
    // 200 to 205 to 203 gives 5, then -2.
    const double delta = m_vertical ? global.x() - m_lastGlobal->x() : global.y() - m_lastGlobal->y();
    // Stored before the callback runs, so a step whose callback throws is not counted again with
    // the next move.
    m_lastGlobal = global;
    if (delta != 0 && m_onDrag)
        runGuarded([&] { m_onDrag(delta); });
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        endDrag();
}

void ResizeHandle::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    endDrag(); // a drag cut short by hiding the handle counts as ended
}

// Reached from both the button release and hiding. The position is cleared before the callback, so
// the end is reported once per drag, even when the callback hides the handle and so leads back
// here.
void ResizeHandle::endDrag() {
    if (!m_lastGlobal)
        return;
    m_lastGlobal.reset();
    if (m_onDragEnd)
        runGuarded(m_onDragEnd);
}

PanelToggle::PanelToggle(PanelRegion region, bool shown, const QString& tooltip,
                         std::function<void()> onPressed, QWidget* parent)
    : QToolButton(parent), m_region(region), m_shown(shown) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setAutoRaise(true);
    // Reachable by Tab, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // A press is only reported and leaves m_shown as it is; the icon changes when the owner calls
    // setShown().
    connect(this, &QToolButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed)
            runGuarded(onPressed);
    });
}

void PanelToggle::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    update();
}

QSize PanelToggle::sizeHint() const {
    return QSize(28, 24);
}

void PanelToggle::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // With icon and text removed, the style draws just the button's own background and states, and
    // the panel icon is painted on top.
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    const AppTheme& theme = currentAppTheme();
    const QSizeF iconSize(20, 16);
    painter.translate((width() - iconSize.width()) / 2.0, (height() - iconSize.height()) / 2.0);
    paintPanelIcon(painter, iconSize, m_region, m_shown, theme.mutedText(), theme.scheme.primary);
}

QFrame* divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("role", QStringLiteral("divider"));
    // Only the thickness is fixed; the length is left to the layout.
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

void setFieldHeight(QLineEdit* field, int height) {
    field->setProperty("fitted", true);
    field->style()->polish(field); // the property may come after the first polish
    constexpr int borders = 2;
    // Measured after the polish, since a style sheet can change the font. The font wins over a
    // height too small for it: 28 asked with a font 30 high gives 32.
    field->setFixedHeight(std::max(height, QFontMetrics(field->font()).height() + borders));
}

namespace {

// Forwards clicks on a label to a button. The label owns the filter, and the button is held by a
// QPointer, so it may be destroyed first; clicks then go on to the label as usual.
class ClickThrough : public QObject {
public:
    ClickThrough(QLabel* label, QAbstractButton* button) : QObject(label), m_button(button) {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != parent() || event->type() != QEvent::MouseButtonRelease || !m_button)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* label = static_cast<QWidget*>(watched);
        // Only a left release inside the label counts; otherwise the event passes on untouched.
        if (mouse->button() != Qt::LeftButton || !label->rect().contains(mouse->position().toPoint()) ||
            !m_button->isEnabled())
            return false;
        m_button->click();
        return true;
    }

private:
    QPointer<QAbstractButton> m_button;
};

} // namespace

void clickThrough(QLabel* label, QAbstractButton* button) {
    new ClickThrough(label, button);
}

QToolButton* smallIconButton(const char* tooltipKey, QWidget* parent) {
    // The QString argument selects the overload that builds the button; the texts follow from the
    // key, which is kept as a pointer and must outlive the button.
    QToolButton* button = smallIconButton(QString(), parent);
    translated(button, [button, tooltipKey] {
        button->setToolTip(t(tooltipKey));
        button->setAccessibleName(t(tooltipKey));
    });
    return button;
}

QToolButton* smallIconButton(const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    // The button has no text, so the tooltip also serves as its name for assistive tools.
    button->setAccessibleName(tooltip);
    button->setIconSize(QSize(18, 18));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace orvella
