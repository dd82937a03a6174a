#pragma once

#include <QStringList>
#include <QWidget>

class QDropEvent;
class QMimeData;

namespace orvella {

class AppState;

// Shows its child and imports files dropped anywhere on it, also over controls that take drops of
// their own. While files are dragged over it, an overlay invites the drop.
class ImportDropZone : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`.
    ImportDropZone(AppState& state, QWidget* child, QWidget* parent = nullptr);
    ~ImportDropZone() override;

    bool isDragging() const { return m_dragging; }
    // The local files a drag carries, in the order reported; empty for anything else.
    static QStringList droppedFiles(const QMimeData* mime);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setDragging(bool dragging);
    void drop(QDropEvent* event);

    AppState& m_state;
    QWidget* m_overlay = nullptr;
    bool m_dragging = false;
    // Counts drag events, so that a leave followed at once by an enter elsewhere in the zone keeps
    // the overlay.
    quint64 m_dragEvents = 0;
};

} // namespace orvella
