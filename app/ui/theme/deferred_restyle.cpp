#include "ui/theme/deferred_restyle.h"

#include <QApplication>
#include <QEvent>
#include <QScopedValueRollback>
#include <QSet>
#include <QStyle>
#include <QWidget>

namespace orvella {

namespace {

// Keeps the widgets that missed a restyle. Qt restyles only polished widgets, so a widget out of
// sight is marked unpolished for the time of the switch and its style events are held back; its
// first show or paint afterwards polishes it in the style of that moment.
class Deferrer : public QObject {
public:
    explicit Deferrer(QObject* parent) : QObject(parent) {
        setObjectName(QString::fromLatin1(name));
        qApp->installEventFilter(this);
    }

    // One per application, owned by it.
    static Deferrer& instance() {
        QObject* found = qApp->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
        return found ? *static_cast<Deferrer*>(found) : *new Deferrer(qApp);
    }

    void run(const std::function<void()>& restyle) {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->testAttribute(Qt::WA_WState_Polished) && !onScreen(widget))
                defer(widget);
        const QScopedValueRollback switching(m_switching, true);
        restyle();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::ApplicationPaletteChange:
            return m_switching && m_stale.contains(watched);
        case QEvent::Show:
        case QEvent::Paint:
            if (!m_switching && m_stale.remove(watched))
                catchUp(static_cast<QWidget*>(watched));
            return false;
        default:
            return false;
        }
    }

private:
    static bool onScreen(const QWidget* widget) {
        return widget->isVisible() && !widget->visibleRegion().isEmpty();
    }

    void defer(QWidget* widget) {
        if (!m_stale.contains(widget)) {
            m_stale.insert(widget);
            connect(widget, &QObject::destroyed, this, &Deferrer::forget, Qt::UniqueConnection);
        }
        widget->setAttribute(Qt::WA_WState_Polished, false);
    }

    void forget(QObject* widget) { m_stale.remove(widget); }

    static void catchUp(QWidget* widget) {
        widget->setAttribute(Qt::WA_WState_Polished);
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        QEvent palette(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(widget, &palette);
        QEvent style(QEvent::StyleChange);
        QCoreApplication::sendEvent(widget, &style);
    }

    static constexpr const char* name = "orvellaDeferredRestyle";
    QSet<QObject*> m_stale;
    bool m_switching = false;
};

} // namespace

void restyleOnScreenFirst(const std::function<void()>& restyle) {
    Deferrer::instance().run(restyle);
}

} // namespace orvella
