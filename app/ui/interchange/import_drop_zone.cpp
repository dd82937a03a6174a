/*
 * Wraps a child widget, watches the application's drag events and turns dropped local files into
 * an import. The event filter sees a drag before the control under the pointer does: it takes
 * drags that carry local files and are aimed at the zone or a widget inside it, and passes other
 * drags on. Enter and move show the overlay, a drop hides it and schedules the import, and a leave
 * hides it once the event loop has turned without another drag event.
 */
#include "ui/interchange/import_drop_zone.h"

#include "i18n/i18n.h"
#include "ui/common/ui_guard.h"
#include "ui/interchange/import_flow.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace orvella {

namespace {

constexpr int dropIconSize = 72;
constexpr int dropIconSpacing = 14;

// Darkens the page and shows what a drop does.
class DropOverlay : public QWidget {
public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("importDropOverlay"));
        // Once shown, the overlay covers the child and becomes the drop target itself; as a child
        // of the zone its drag events still pass the filter.
        setAcceptDrops(true);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(Qt::black, 0.65));
        const QString title = t("im.drop_title");
        const QFont font = sizedFont(22, 600);
        const QFontMetrics metrics(font);
        const int textHeight = metrics.height();
        // Centres icon, gap and text as one block: with a height of 400 and a text height of 30,
        // top is (400 - 72 - 14 - 30) / 2 = 142, and the text starts at 142 + 72 + 14 = 228.
        const int top = (height() - dropIconSize - dropIconSpacing - textHeight) / 2;
        const QPixmap icon =
            tintedPixmap(QStringLiteral("file_download"), dropIconSize, Qt::white, devicePixelRatioF());
        painter.drawPixmap(QRect((width() - dropIconSize) / 2, top, dropIconSize, dropIconSize), icon);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, top + dropIconSize + dropIconSpacing, width(), textHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title);
    }
};

} // namespace

ImportDropZone::ImportDropZone(AppState& state, QWidget* child, QWidget* parent)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("importDropZone"));
    // The zone takes the drops that fall where no control wants them; the application-wide filter
    // takes file drops from controls that want text drops themselves.
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    // Not part of the layout, so that it can cover the child; its geometry is therefore set by
    // hand when it is shown or hidden and when the zone is resized.
    m_overlay = new DropOverlay(this);
    qApp->installEventFilter(this);
}

ImportDropZone::~ImportDropZone() {
    // Done while the zone is still whole, before its members and child widgets go away.
    qApp->removeEventFilter(this);
}

QStringList ImportDropZone::droppedFiles(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    // URLs that are not local files are skipped: a drag with a local a.json and a web address
    // gives one path.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

bool ImportDropZone::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The filter is called for events of the whole application, so the cheap test of the type
    // comes first.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
        type != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    // isAncestorOf stays within one window, so drags over separate top-level windows are left
    // alone.
    if (!target || (target != this && !isAncestorOf(target)))
        return QWidget::eventFilter(watched, event);

    // Counted before the check for files, so that a drag event that is passed on also outdates a
    // pending leave.
    ++m_dragEvents;
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (droppedFiles(drag->mimeData()).isEmpty())
            return QWidget::eventFilter(watched, event);
        drag->acceptProposedAction();
        setDragging(true);
        return true;
    }
    case QEvent::DragLeave: {
        // Moving onto the overlay leaves the control under it first; only a leave that no other
        // drag event follows ends the drag over the zone.
        const quint64 seen = m_dragEvents;
        // If the leave was event 7 and the overlay's enter is event 8, the timer finds 8 instead
        // of 7 and keeps the overlay.
        QTimer::singleShot(0, this, [this, seen] {
            if (m_dragEvents == seen)
                setDragging(false);
        });
        // While the overlay is up, the control was not given the enter, so the leave is kept from
        // it too.
        return m_dragging;
    }
    // Just Drop gets here, as the test at the top has let other types go.
    default: {
        auto* dropEvent = static_cast<QDropEvent*>(event);
        if (droppedFiles(dropEvent->mimeData()).isEmpty())
            return QWidget::eventFilter(watched, event);
        drop(dropEvent);
        return true;
    }
    }
}

void ImportDropZone::drop(QDropEvent* event) {
    // Copied out now, because the mime data is valid just while the drop is being handled.
    const QStringList paths = droppedFiles(event->mimeData());
    event->acceptProposedAction();
    setDragging(false);
    // The drop returns to the system at once; the import runs on its own.
    QTimer::singleShot(0, this, [this, paths] { runGuarded([&] { importDroppedFiles(m_state, paths); }); });
}

void ImportDropZone::setDragging(bool dragging) {
    // Each move of a drag calls this again with the same value; those repeats end here.
    if (m_dragging == dragging)
        return;
    m_dragging = dragging;
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(dragging);
    if (dragging)
        m_overlay->raise();
}

void ImportDropZone::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

} // namespace orvella
