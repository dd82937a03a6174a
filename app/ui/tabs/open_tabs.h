#pragma once

#include "state/request_tab.h"

#include <QList>
#include <QMimeData>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;

namespace orvella {

class AppState;
class ElidedLabel;
class MethodBadge;
class TabNameLabel;

// The name a tab shows: the request's name as written, or "New request" when it is blank.
QString openTabName(const SavedRequest& request);

// Closes the tab, first asking Save / Don't save / Cancel when it has unsaved changes. `done`
// receives true once the tab is closed and false when the user kept it. A failing save or discard
// leaves the tab open, is reported as a notice and ends the chain without calling `done`.
void closeTabWithConfirm(QWidget* context, AppState& state, RequestTabPtr tab,
                         std::function<void(bool)> done = {});
// Closes the tabs one after the other; the first one the user keeps stops the rest.
void closeTabsWithConfirm(QWidget* context, AppState& state, QList<RequestTabPtr> tabs);
// The close menu of a tab at `globalPos`; none when the tab is no longer open.
QMenu* showTabContextMenu(AppState& state, RequestTabPtr tab, const QPoint& globalPos);

// What a dragged tab carries: the tab itself, compared by identity.
class TabDragData : public QMimeData {
public:
    static constexpr const char* mimeType = "application/x-orvella-open-tab";

    explicit TabDragData(const RequestTabPtr& tab);
    RequestTabPtr tab() const { return m_tab.lock(); }

private:
    std::weak_ptr<RequestTab> m_tab;
};

// One tab as drawn: method badge, name, close button; the active one lies on the page colour with a
// line in the primary colour, a dirty one has a red mark in its top-left corner.
// With the keyboard focus, Return or Space activates it, Delete closes it (Ctrl+W too, through the
// window's shortcuts), the menu key or Shift+F10 opens its menu, and the arrow keys ask for a
// neighbour.
class OpenTab : public QWidget {
    Q_OBJECT
public:
    OpenTab(AppState& state, RequestTabPtr tab, bool active, QWidget* parent = nullptr);

    const RequestTabPtr& tab() const { return m_tab; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    // Follows the request's method, name and dirty mark; lays itself out again only when its text
    // or weight changed.
    void refresh();
    // Whether Tab stops at this tab and at its close button; a click never takes the focus.
    void setTabStop(bool stop);

signals:
    // -1 / 1: the previous or next tab, -2 / 2: the first or last one.
    void stepRequested(int step);
    void focused();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    AppState& m_state;

private:
    RequestTabPtr m_tab;
    bool m_active;
    // What the tab shows now; refresh compares against it.
    QString m_shownMethod, m_shownName;
    std::optional<bool> m_shownActive;
    bool m_shownDirty = false;
    MethodBadge* m_badge = nullptr;
    TabNameLabel* m_name = nullptr;
    QToolButton* m_close = nullptr;
};

// A tab that can be dragged onto another tab to take its place.
class DraggableTab : public OpenTab {
    Q_OBJECT
public:
    using OpenTab::OpenTab;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The image under the pointer: this tab drawn as active, raised with a shadow.
    QPixmap dragImage() const;
    bool acceptsDrag(const QMimeData* mime) const;

    std::optional<QPoint> m_pressedAt;
};

// An entry of the hidden-tabs menu: badge, name, dirty dot and a close button, 200 pixels wide.
class TabMenuLabel : public QWidget {
    Q_OBJECT
public:
    TabMenuLabel(const RequestTabPtr& tab, std::function<void()> onClose, QWidget* parent = nullptr);

signals:
    void chosen();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The strip of open tabs above the request workspace, in the order of AppState's tabs. When the
// tabs do not fit, a button at the right end lists those that are wholly or partly out of view.
class OpenTabsBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 34;
    static constexpr int overflowWidth = 34;

    explicit OpenTabsBar(AppState& state, QWidget* parent = nullptr);

    // The view of an open tab; null when the tab has none.
    DraggableTab* viewOf(const RequestTabPtr& tab) const;
    const QList<RequestTabPtr>& hiddenTabs() const { return m_hidden; }
    bool overflowing() const { return m_overflow; }
    QScrollArea* strip() const { return m_strip; }
    QToolButton* overflowButton() const { return m_overflowButton; }
    // Opens the menu of hidden tabs under the overflow button and returns it.
    QMenu* showHiddenMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Tab stops at one tab of the bar: the focused one, else the active one.
    void placeTabStop();
    void step(OpenTab* from, int step);
    void scheduleMeasure();
    // Once the bar is on screen and laid out: shows or hides the overflow button, brings a newly
    // active tab into view, and finds which tabs are out of view.
    void measure();
    void scrollToActive();

    AppState& m_state;
    QScrollArea* m_strip = nullptr;
    QWidget* m_row = nullptr;
    QToolButton* m_overflowButton = nullptr;
    std::map<RequestTab*, DraggableTab*> m_views;
    QList<RequestTabPtr> m_hidden;
    bool m_overflow = false;
    std::weak_ptr<RequestTab> m_lastActive;
    bool m_scrollPending = false;
    bool m_measurePending = false;
};

} // namespace orvella
