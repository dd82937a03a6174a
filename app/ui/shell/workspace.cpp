/*
 * Places the active request's editors above its response and divides the height between them by
 * hand. A state change runs refresh, which sets up the editors for another request or updates the
 * present ones, and then layoutPane. During a splitter drag the height lives in m_dragHeight; when
 * the drag ends it goes to the state under the request's id, and later layouts read it from there.
 */
#include "ui/shell/workspace.h"

#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/request/request_bar.h"
#include "ui/request/request_editor_tabs.h"
#include "ui/response/response_view.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvella {

double ResponsePaneLimits::highestFor(double available, double requestNeeds) {
    // With 800 available and 260 needed, the pane may take 800 - 260 - 6 = 534. With 300 available
    // and 200 needed, only 94 would remain, so the result is raised to 110. That keeps the upper
    // bound from falling below the lower one, which std::clamp requires.
    return std::max(available - std::max(requestArea, requestNeeds) - splitter, lowest);
}

double ResponsePaneLimits::limit(double height, double available, double requestNeeds) {
    return std::clamp(height, lowest, highestFor(available, requestNeeds));
}

RequestWorkspace::RequestWorkspace(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    m_requestArea = new QWidget(this);
    auto* column = new QVBoxLayout(m_requestArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_splitter = new ResizeHandle(false, guarded([this](double dy) { dragSplitter(dy); }),
                                  guarded([this] { endSplitterDrag(); }), this);
    m_responseRegion = new QWidget(this);
    m_responseRegion->setObjectName(QStringLiteral("responseRegion"));
    auto* responseLayout = new QVBoxLayout(m_responseRegion);
    responseLayout->setContentsMargins(0, 0, 0, 0);
    responseLayout->addWidget(new ResponseView(state, m_responseRegion));
    // Opaque, the two areas keep a repaint inside them (a send repaints its button and the response)
    // from painting every container of the window behind it.
    for (QWidget* area : {m_requestArea, m_responseRegion})
        area->setAutoFillBackground(true);
    connect(&state, &AppState::changed, this, guarded([this] { refresh(); }));
    refresh();
}

void RequestWorkspace::refresh() {
    const RequestTabPtr& tab = m_state.activeTab();
    const SavedRequestPtr request = tab ? tab->request() : nullptr;
    const int restoreCount = tab ? tab->restoreCount : 0;
    // m_restoreCount starts at -1, so the first refresh comes through here even without a tab,
    // when both requests are null and the count is 0.
    if (request != m_request || restoreCount != m_restoreCount) {
        // Another request or a restore from history: the editors start again from the request.
        m_request = request;
        m_restoreCount = restoreCount;
        // Ends a drag begun on the former request, so its height is not applied to the new one.
        m_dragging = false;
        showRequest();
    } else if (m_request) {
        // Both editors exist whenever m_request is set, because showRequest creates them together.
        m_bar->refresh();
        m_tabs->refresh();
    }
    layoutPane();
}

void RequestWorkspace::showRequest() {
    if (!m_request) {
        auto* column = static_cast<QVBoxLayout*>(m_requestArea->layout());
        while (QLayoutItem* item = column->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                old->hide();
                // refresh can be running inside a signal from one of these widgets, so they are
                // hidden now and deleted later.
                old->deleteLater();
            }
            delete item;
        }
        // Cleared pointers make the next request build new editors.
        m_bar = nullptr;
        m_tabs = nullptr;
        return;
    }
    if (!m_bar) {
        m_bar = new RequestBar(m_state, m_request, m_requestArea);
        m_tabs = new RequestEditorTabs(m_state, m_request, m_requestArea);
        auto* column = static_cast<QVBoxLayout*>(m_requestArea->layout());
        column->addWidget(m_bar);
        column->addWidget(divider(Qt::Horizontal, m_requestArea));
        column->addWidget(m_tabs, 1);
        return;
    }
    // The editors stay and show the other request; a field being typed in takes the new text and
    // keeps the focus.
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && m_requestArea->isAncestorOf(focused))
        focused->clearFocus();
    else
        focused = nullptr;
    m_bar->setRequest(m_request);
    m_tabs->setRequest(m_request);
    if (focused && focused->isVisible())
        focused->setFocus(Qt::OtherFocusReason);
}

void RequestWorkspace::resizeEvent(QResizeEvent*) {
    layoutPane();
}

void RequestWorkspace::layoutPane() {
    const double available = height();
    const bool shown = m_state.responsePanelVisible() && m_request;
    if (!shown)
        m_paneHeight = 0;
    else if (m_dragging)
        m_paneHeight = int(std::lround(m_dragHeight));
    else
        m_paneHeight = int(std::lround(
            ResponsePaneLimits::limit(m_state.responseHeightFor(m_request->id), available, requestNeeds())));
    const int splitter = shown ? int(ResponsePaneLimits::splitter) : 0;
    // With a height of 800 and a pane of 300, the request area gets 494 and the pane starts at
    // 500. In a window lower than pane and splitter together, the request area shrinks to 0
    // instead of going negative.
    const int requestHeight = std::max(0, height() - m_paneHeight - splitter);
    m_requestArea->setGeometry(0, 0, width(), requestHeight);
    m_splitter->setVisible(shown);
    m_responseRegion->setVisible(shown);
    if (shown) {
        m_splitter->setGeometry(0, requestHeight, width(), splitter);
        m_responseRegion->setGeometry(0, requestHeight + splitter, width(), m_paneHeight);
    }
}

double RequestWorkspace::requestNeeds() const {
    // Controls squeezed below their height would be cut; the response pane gives way instead.
    return m_requestArea->minimumSizeHint().height();
}

void RequestWorkspace::dragSplitter(double dy) {
    if (!m_request)
        return;
    // dy is added to the height reached so far; the first step starts from the height on screen.
    // From 300, a dy of -20 gives 320, if the limits allow it.
    const double start = m_dragging ? m_dragHeight : double(m_paneHeight);
    m_dragging = true;
    // Dragging upwards enlarges the pane.
    m_dragHeight = std::clamp(start - dy, ResponsePaneLimits::lowest,
                              ResponsePaneLimits::highestFor(height(), requestNeeds()));
    layoutPane();
}

void RequestWorkspace::endSplitterDrag() {
    if (!m_dragging || !m_request)
        return;
    const double height = m_dragHeight;
    // The flag is cleared before the height is stored, so a layout set off by that call reads the
    // stored value and not the drag height.
    m_dragging = false;
    m_state.setResponseHeightFor(m_request->id, height);
}

} // namespace orvella
