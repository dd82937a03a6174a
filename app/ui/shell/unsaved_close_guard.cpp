/*
 * Holds back a window's close event while the user is asked about dirty tabs, then closes the
 * window itself if the answer allows it. The answer arrives in a callback, so two flags carry the
 * progress between events: m_asking prevents a second question, and m_closing lets the guard's own
 * close pass the filter.
 */
#include "ui/shell/unsaved_close_guard.h"

#include "i18n/i18n.h"
#include "state/app_state.h"
#include "ui/common/ui_guard.h"
#include "ui/dialogs/unsaved_question.h"
#include "ui/tabs/open_tabs.h"

#include <QEvent>
#include <QWidget>

namespace orvella {

namespace {

QList<RequestTabPtr> dirtyTabs(const AppState& state) {
    QList<RequestTabPtr> dirty;
    for (const RequestTabPtr& tab : state.tabs())
        if (tab->dirty())
            dirty.append(tab);
    return dirty;
}

// One dirty tab is named in the question; several are listed by name below it.
QString questionText(const QList<RequestTabPtr>& dirty) {
    if (dirty.size() == 1)
        return t("w.unsaved_window_one", {{QStringLiteral("name"), openTabName(*dirty.first()->request())}});
    return t("w.unsaved_window_many");
}

QStringList listedNames(const QList<RequestTabPtr>& dirty) {
    QStringList names;
    if (dirty.size() > 1)
        for (const RequestTabPtr& tab : dirty)
            names.append(openTabName(*tab->request()));
    return names;
}

} // namespace

UnsavedCloseGuard::UnsavedCloseGuard(AppState& state, QWidget* context, QWidget* window)
    : QObject(context), m_state(state), m_context(context), m_window(window) {
    window->installEventFilter(this);
}

bool UnsavedCloseGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::Close || m_closing || !m_context)
        return QObject::eventFilter(watched, event);
    // While a question is open the tabs are not checked again: another close is swallowed even if
    // they have become clean.
    if (!m_asking && dirtyTabs(m_state).isEmpty())
        return QObject::eventFilter(watched, event);
    // Returning true only stops delivery. A close event starts out accepted, so without ignore()
    // the window would still close.
    event->ignore();
    if (!m_asking)
        ask();
    return true;
}

void UnsavedCloseGuard::ask() {
    m_asking = true;
    const QList<RequestTabPtr> dirty = dirtyTabs(m_state);
    askUnsavedChoice(
        m_context, questionText(dirty),
        [this](UnsavedChoice choice) {
            m_asking = false;
            if (choice == UnsavedChoice::cancel)
                return;
            if (choice == UnsavedChoice::save) {
                // Tabs may have become clean or been closed meanwhile: save what is dirty now.
                for (const RequestTabPtr& tab : dirtyTabs(m_state))
                    m_state.saveTab(tab); // a failure leaves the window open and shows a notice
            }
            closeWindow();
        },
        listedNames(dirty));
}

void UnsavedCloseGuard::closeWindow() {
    if (!m_window)
        return;
    // close() delivers its event before it returns. Without the flag, tabs left dirty by Don't
    // save would raise the question again.
    m_closing = true;
    m_window->close();
    m_closing = false;
}

} // namespace orvella
