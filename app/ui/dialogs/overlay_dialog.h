#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QSpacerItem;

namespace orvella {

// The card of an overlay dialog; Tab and Backtab cycle within it.
class DialogCard : public QFrame {
    Q_OBJECT
public:
    explicit DialogCard(QWidget* parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
};

// A modal dialog inside the main window: a barrier over the window's content and a card in its
// middle. Pressing the barrier or Escape cancels, unless the dialog is not dismissible. The dialog
// deletes itself once closed. It is placed in the window's notice layer when there is one, so
// notices stay above it.
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    explicit OverlayDialog(QWidget* context);
    ~OverlayDialog() override;

    DialogCard* card() const { return m_card; }
    // Title line (22 pixels, regular weight), then the body, then the button row.
    QLabel* setTitle(const QString& title);
    QVBoxLayout* body() const { return m_body; }
    QPushButton* addCancelButton(const QString& text);
    // A filled button; `kind` "danger" fills it in the error colour.
    QPushButton* addActionButton(const QString& text, const QString& kind = QStringLiteral("filled"));

    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }

    // While the dialog works: both buttons disabled, a progress circle in the action button, and
    // neither the barrier nor Escape closes it.
    void setWorking(bool working);
    bool isWorking() const { return m_working; }
    // An error the user can correct, as a line above the buttons; an empty text hides it.
    void setError(const QString& text);
    // The error line keeps a line's room while empty, so nothing in the card moves when it appears.
    void reserveErrorLine();

    // Shows the dialog and gives the focus to `initialFocus` (else to the card's first field).
    void open(QWidget* initialFocus = nullptr);
    // Closes without a result, as the barrier and Escape do (also when not dismissible).
    void cancel();
    // Closes after the caller has taken the result; `cancelled` is not emitted.
    void finish();

    // Whether a dialog is open over `widget`'s window.
    static bool isOpenOver(const QWidget* widget);

signals:
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close(bool emitCancelled);
    enum class Placement { centre, keepTop };
    void placeCard(Placement placement);
    void updateGaps();

    DialogCard* m_card = nullptr;
    QVBoxLayout* m_body = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_error = nullptr;
    QSpacerItem* m_titleGap = nullptr;
    QSpacerItem* m_errorGap = nullptr;
    QSpacerItem* m_buttonsGap = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_actionButton = nullptr;
    QString m_actionText;
    bool m_working = false;
    QPointer<QWidget> m_previousFocus;
    bool m_dismissible = true;
    bool m_errorLineReserved = false;
    bool m_closed = false;
};

} // namespace orvella
