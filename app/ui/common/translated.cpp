/*
 * Keeps widget texts in step with the language: translated() runs a text-setting callback and
 * stores it in an event filter on the owner, and announceLanguageChange() sends the events that
 * make those filters run it again.
 */
#include "ui/common/translated.h"

#include "ui/common/ui_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace orvella {

namespace {

class LanguageFollower : public QObject {
public:
    LanguageFollower(QWidget* owner, std::function<void()> apply)
        : QObject(owner), m_apply(std::move(apply)) {
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::LanguageChange)
            runGuarded(m_apply);
        // Not consumed, so other followers on the same owner and the owner itself still get the
        // event.
        return false;
    }

private:
    std::function<void()> m_apply;
};

} // namespace

void translated(QWidget* owner, std::function<void()> apply) {
    // Runs unguarded: an exception here reaches the caller, and no follower is made.
    apply();
    new LanguageFollower(owner, std::move(apply));
}

void announceLanguageChange(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    // A follower may replace widgets it owns; those it removes are not told twice.
    QList<QPointer<QWidget>> alive(widgets.begin(), widgets.end());
    for (const QPointer<QWidget>& widget : alive) {
        if (!widget)
            continue;
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(widget, &change);
    }
}

} // namespace orvella
