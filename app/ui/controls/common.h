#pragma once

#include "ui/theme/panel_icons.h"
#include "ui/theme/theme.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointF>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;

namespace orvella {

// Colour of an HTTP method in the theme in force, by exact (case-sensitive) name; teal for any other
// text.
QColor methodColor(const QString& method);
// Colour of an HTTP status code: green below 300, blue for 3xx, amber for 4xx, red from 500.
QColor statusColor(int statusCode);

// A 1-pixel line in the theme's divider colour.
QFrame* divider(Qt::Orientation orientation, QWidget* parent);

// A flat 18-pixel icon button of a toolbar, named by its tooltip; Tab reaches it, a click leaves the
// focus where it was.
QToolButton* smallIconButton(const QString& tooltip, QWidget* parent);
// The same with the translation of `tooltipKey`, which follows the language.
QToolButton* smallIconButton(const char* tooltipKey, QWidget* parent);

// A left click on `label` clicks `button`, as a click on a check box's own text does; a disabled
// button ignores it.
void clickThrough(QLabel* label, QAbstractButton* button);

// Gives a single-line field a fixed height without vertical padding, so the font's whole height
// (ascent and descent) fits; a font too tall for `height` makes the field taller.
void setFieldHeight(QLineEdit* field, int height);

// These lay out only as many characters as a line of the width could show: a name of a million
// characters, or of marks without width, would otherwise be shaped whole on every paint and layout.
//
// `text` cut with an ellipsis at its end to fit `width`.
QString elidedText(const QFontMetrics& metrics, const QString& text, int width);
// The advance of `text`, exact up to `limit` pixels; past it, at least `limit`.
int boundedAdvance(const QFontMetrics& metrics, const QString& text, int limit);
// `text` as a tooltip may show it whole: a tooltip lays out all its text when it opens.
QString tooltipText(const QString& text);

// A one-line label that cuts its text with an ellipsis instead of growing.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 36-pixel row: the title in small upper-case letters, then the actions at the right end.
class PanelHeader : public QWidget {
    Q_OBJECT
public:
    PanelHeader(const QString& title, const QList<QWidget*>& actions, QWidget* parent = nullptr);
    void setTitle(const QString& title);

private:
    QLabel* m_title = nullptr;
};

// The method text in bold in its method colour; exactly `width` wide when one is given.
class MethodBadge : public ElidedLabel {
    Q_OBJECT
public:
    MethodBadge(const QString& method, std::optional<int> width, qreal size, QWidget* parent = nullptr);
    void setMethod(const QString& method);

protected:
    // A new theme brings new method colours.
    void changeEvent(QEvent* event) override;

private:
    void colour();
};

// A filled dot and the text, both in one colour.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    // The colour is asked for at each paint, so that it follows a change of theme.
    using ColorSource = std::function<QColor()>;

    StatusPill(const QString& text, ColorSource color, QWidget* parent = nullptr);
    void set(const QString& text, ColorSource color);
    // In the colour of the status code (statusColor).
    void setStatus(const QString& text, int statusCode);
    QString text() const { return m_text; }
    QColor color() const { return m_color ? m_color() : QColor(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    ColorSource m_color;
};

// Placeholder of an empty pane: icon, title, message and an optional action button, centred.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    // `iconName` names a bundled icon; the state takes ownership of `action`.
    EmptyState(const QString& iconName, const QString& title, const QString& message,
               QAbstractButton* action = nullptr, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& message);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeColumn();

    static constexpr int maxColumnWidth = 320;
    QWidget* m_column = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
};

// A panel header and an empty state whose texts are the translations of the keys and follow the
// language.
PanelHeader* translatedPanelHeader(const char* titleKey, const QList<QWidget*>& actions, QWidget* parent);
EmptyState* translatedEmptyState(const QString& iconName, const char* titleKey, const char* messageKey,
                                 QAbstractButton* action = nullptr, QWidget* parent = nullptr);

// A splitter strip. It reports pointer movement along its axis (taken from global positions, so
// it follows the pointer's moves, not its place) and keeps no position of its own.
class ResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int thickness = 6;

    // vertical: a bar between side-by-side panes, dragged left and right.
    ResizeHandle(bool vertical, std::function<void(double)> onDrag, std::function<void()> onDragEnd = {},
                 QWidget* parent = nullptr);
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void endDrag();

    bool m_vertical;
    std::function<void(double)> m_onDrag;
    std::function<void()> m_onDragEnd;
    bool m_hovered = false;
    std::optional<QPointF> m_lastGlobal;
};

// A compact button showing the panel picture of a region, filled while the region is shown.
class PanelToggle : public QToolButton {
    Q_OBJECT
public:
    PanelToggle(PanelRegion region, bool shown, const QString& tooltip, std::function<void()> onPressed,
                QWidget* parent = nullptr);
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelRegion m_region;
    bool m_shown;
};

} // namespace orvella
