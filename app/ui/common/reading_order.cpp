#include "ui/common/reading_order.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace orvella {

namespace {

bool takesTabFocus(const QWidget* widget) {
    // A widget with a focus proxy hands the focus on; the proxy has its own place.
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() &&
           !widget->focusProxy();
}

// The shown child widgets of `parent` in reading order.
QList<QWidget*> childrenInOrder(const QWidget* parent) {
    QList<QWidget*> children;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !child->isHidden())
            children.append(child);
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    QList<QWidget*> ordered;
    const bool rightToLeft = parent->isRightToLeft();
    for (qsizetype first = 0; first < children.size();) {
        // A row: every following sibling that starts above the lowest bottom of the row so far.
        int bottom = children[first]->geometry().bottom();
        qsizetype end = first + 1;
        while (end < children.size() && children[end]->y() <= bottom) {
            bottom = std::max(bottom, children[end]->geometry().bottom());
            ++end;
        }
        QList<QWidget*> row(children.begin() + first, children.begin() + end);
        std::stable_sort(row.begin(), row.end(), [rightToLeft](const QWidget* a, const QWidget* b) {
            return rightToLeft ? a->geometry().right() > b->geometry().right() : a->x() < b->x();
        });
        ordered.append(row);
        first = end;
    }
    return ordered;
}

void collect(const QWidget* parent, QList<QWidget*>& out) {
    for (QWidget* child : childrenInOrder(parent)) {
        if (takesTabFocus(child))
            out.append(child);
        collect(child, out);
    }
}

} // namespace

QList<QWidget*> readingOrder(const QWidget* root) {
    QList<QWidget*> order;
    collect(root, order);
    return order;
}

bool focusInReadingOrder(const QWidget* root, bool next) {
    const QList<QWidget*> order = readingOrder(root);
    if (order.isEmpty())
        return false;
    QWidget* focused = QApplication::focusWidget();
    // A widget inside a focusable one (the line edit of an editable combo box) stands for it.
    qsizetype at = -1;
    for (const QWidget* w = focused; w && at < 0 && w != root; w = w->parentWidget())
        at = order.indexOf(const_cast<QWidget*>(w));
    const qsizetype count = order.size();
    const qsizetype target =
        at < 0 ? (next ? 0 : count - 1) : ((at + (next ? 1 : -1)) % count + count) % count;
    order[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace orvella
