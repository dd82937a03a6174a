#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace orvella {

class OverlayDialog;
class SyncController;

// Turns sync on with a new passphrase and shows the recovery code once, or unlocks it with the
// passphrase or the recovery code. A click outside does not close it.
OverlayDialog* showSyncDialog(QWidget* context, SyncController& sync);

// The sync status with its action (turn on, unlock, sync now), the last sync time and the
// controller's error; follows the sync controller in place.
class SyncSection : public QWidget {
    Q_OBJECT
public:
    explicit SyncSection(SyncController& sync, QWidget* parent = nullptr);

private:
    void refresh();

    SyncController& m_sync;
    QPushButton* m_open = nullptr;
    QPushButton* m_syncNow = nullptr;
    QLabel* m_syncing = nullptr;
    QLabel* m_notActivated = nullptr;
    QLabel* m_lastSync = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace orvella
