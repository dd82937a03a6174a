#pragma once

#include "state/app_state.h"

#include <QWidget>

namespace orvella {

class RequestBar;
class RequestEditorTabs;
class ResizeHandle;

// The response pane's height for a layout of `available` pixels: the stored height limited to
// lowest..highest, where highest leaves the request area (200 pixels, or what its controls need at
// the least when that is more) and the 6-pixel splitter.
struct ResponsePaneLimits {
    static constexpr double lowest = 110;
    static constexpr double requestArea = 200;
    static constexpr double splitter = 6;

    static double highestFor(double available, double requestNeeds = requestArea);
    static double limit(double height, double available, double requestNeeds = requestArea);
};

// Editor of the active tab's request: the request bar, the editor tabs and, when the response panel
// is shown, a splitter and the response pane with its height remembered per request.
class RequestWorkspace : public QWidget {
    Q_OBJECT
public:
    explicit RequestWorkspace(AppState& state, QWidget* parent = nullptr);

    int paneHeight() const { return m_paneHeight; }
    RequestBar* bar() const { return m_bar; }
    RequestEditorTabs* editorTabs() const { return m_tabs; }
    // Where the response view sits.
    QWidget* responseRegion() const { return m_responseRegion; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void showRequest();
    void layoutPane();
    // The height the request area needs at the least.
    double requestNeeds() const;
    void dragSplitter(double dy);
    void endSplitterDrag();

    AppState& m_state;
    SavedRequestPtr m_request;
    int m_restoreCount = -1;
    QWidget* m_requestArea = nullptr;
    RequestBar* m_bar = nullptr;
    RequestEditorTabs* m_tabs = nullptr;
    ResizeHandle* m_splitter = nullptr;
    QWidget* m_responseRegion = nullptr;
    bool m_dragging = false;
    double m_dragHeight = ResponsePaneLimits::lowest;
    int m_paneHeight = 0;
};

} // namespace orvella
