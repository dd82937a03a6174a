/*
 * Turns key presses into actions on AppState through an event filter on the whole application.
 * eventFilter narrows the keys to this window and passes them to onKey, whose result decides
 * whether the key is swallowed or travels on to the focused control. Copying a whole response
 * spans two presses: A sets a mark in the state and C reads it, while a pointer press in between
 * clears it.
 */
#include "ui/shell/shortcuts.h"

#include "state/app_state.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/overlay_dialog.h"
#include "ui/request/code_editor.h"
#include "ui/settings/settings_dialog.h"
#include "ui/tabs/open_tabs.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace orvella {

namespace {

// Qt reports the Command key of macOS as Control and the Control key as Meta; on Linux Ctrl is both
// the command key and the one that cycles tabs.
constexpr Qt::KeyboardModifier commandModifier = Qt::ControlModifier;
#ifdef Q_OS_MACOS
constexpr Qt::KeyboardModifier controlModifier = Qt::MetaModifier;
#else
constexpr Qt::KeyboardModifier controlModifier = Qt::ControlModifier;
#endif

bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const CodeEditor*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

// The tab whose view (or its close button) has the keyboard focus, else the active one.
RequestTabPtr tabToClose(const AppState& state) {
    for (const QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
        if (const auto* view = qobject_cast<const OpenTab*>(widget))
            return view->tab();
    return state.activeTab();
}

} // namespace

AppShortcuts::AppShortcuts(AppState& state, QWidget* child, QWidget* parent)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("appShortcuts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    qApp->installEventFilter(this);
}

AppShortcuts::~AppShortcuts() {
    qApp->removeEventFilter(this);
}

void AppShortcuts::cycleTab(AppState& state, int step) {
    const QList<RequestTabPtr>& tabs = state.tabs();
    if (tabs.isEmpty() || !state.activeTab())
        return;
    const qsizetype count = tabs.size();
    const qsizetype position = tabs.indexOf(state.activeTab());
    // In C++ the remainder of a negative number is negative, hence the second round. With 4 tabs,
    // position 0 and step -1, -1 % 4 is -1, adding 4 gives 3, and the last tab is activated.
    state.activateTab(tabs.at(((position + step) % count + count) % count));
}

bool AppShortcuts::editingText() {
    // The parents are checked too, because the focus may lie on an inner widget of an editor or
    // spin box.
    for (const QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
        if (isTextField(widget))
            return true;
    return false;
}

bool AppShortcuts::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        // No window check here: a press in another window of the application clears the mark as
        // well.
        if (appNavigatorKey().context())
            m_state.setResponseAllSelected(false);
        break;
    case QEvent::KeyPress: {
        // Only keys meant for this window; a key also passes each parent of its widget on its way.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        // The filter also sees events sent to objects that are not widgets; the cast drops those.
        if (!widget || widget->window() != window())
            break;
        bool used = false;
        // A key answered with false is offered again for each parent it reaches, so onKey may act
        // before returning false only where repeating the action changes nothing, as with A.
        runGuarded([&] { used = onKey(static_cast<const QKeyEvent&>(*event)); });
        return used;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool AppShortcuts::onKey(const QKeyEvent& event) {
    // A held key acts once; otherwise holding N or D would keep adding requests.
    if (event.isAutoRepeat())
        return false;
    const AppNavigatorKey& navigator = appNavigatorKey();
    if (!navigator.context() || !navigator.state())
        return false;
    // While the navigator has something to go back to, no shortcut acts and the key is left to the
    // focused control.
    if (navigator.canGoBack())
        return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const int key = event.key();

    // This must come before the command key test: on macOS the Control key is reported as Meta and
    // would fail it. Qt usually reports Shift+Tab as Backtab, so both keys are accepted and Shift
    // alone sets the direction.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && modifiers.testFlag(controlModifier)) {
        cycleTab(m_state, modifiers.testFlag(Qt::ShiftModifier) ? -1 : 1);
        return true;
    }
    if (!modifiers.testFlag(commandModifier))
        return false;

    switch (key) {
    case Qt::Key_A:
        if (!editingText())
            m_state.setResponseAllSelected(true);
        // The key is passed on even after the mark is set, so the focused control can still do its
        // own select-all.
        return false;
    case Qt::Key_C:
        // Otherwise the focused control copies its own selection.
        if (!m_state.responseAllSelected() || editingText())
            return false;
        copyWholeResponse();
        return true;
    case Qt::Key_S:
        m_state.saveCurrent();
        return true;
    case Qt::Key_W:
        if (const RequestTabPtr tab = tabToClose(m_state))
            closeTabWithConfirm(navigator.context(), m_state, tab);
        return true;
    case Qt::Key_Return: // the keypad's Enter is another key
        m_state.send();
        return true;
    case Qt::Key_N:
        if (!m_state.collections().isEmpty())
            m_state.createRequest(m_state.collections().first().id, std::nullopt);
        // Without a collection there is nowhere to put the request, yet the key still counts as
        // used and does not reach the focused control.
        return true;
    case Qt::Key_D:
        if (const RequestTabPtr tab = m_state.activeTab())
            m_state.duplicateRequest(tab->request());
        return true;
    case Qt::Key_Comma:
        showSettingsDialog(navigator.context(), m_state);
        return true;
    case Qt::Key_F:
        focusSearch();
        return true;
    case Qt::Key_B:
        m_state.toggleLeftPanel();
        return true;
    case Qt::Key_Q:
        // As the window's close button: unsaved edits are asked about first.
        window()->close();
        return true;
    default:
        return false;
    }
}

void AppShortcuts::copyWholeResponse() {
    const RequestTabPtr tab = m_state.activeTab();
    if (!tab)
        return;
    // With pretty printing on, only the formatted body is considered, with no fallback to the raw
    // one. When there is no text, the clipboard keeps its contents.
    const std::optional<PackedText> text =
        m_state.prettyPrint() ? tab->formattedBody
                              : (tab->result ? std::optional<PackedText>(tab->result->body) : std::nullopt);
    if (text)
        QApplication::clipboard()->setText(text->toString());
}

void AppShortcuts::focusSearch() {
    // A visible response search wins over the sidebar's; the sidebar is opened only when neither
    // can take the focus.
    if (m_state.responseSearchVisible()) {
        m_state.responseSearchFocus().requestFocus();
        return;
    }
    if (m_state.leftPanelVisible()) {
        m_state.sidebarSearchFocus().requestFocus();
        return;
    }
    // The sidebar's search field exists only once the shown sidebar has been laid out.
    m_state.toggleLeftPanel();
    // A zero timer fires once control is back in the event loop. With the state as its context
    // object, the call is dropped if the state is destroyed first, and it does not depend on this
    // widget.
    QTimer::singleShot(0, &m_state, [state = &m_state] { state->sidebarSearchFocus().requestFocus(); });
}

} // namespace orvella
