#pragma once

#include <QDateTime>
#include <QFrame>

#include <functional>

class QLabel;
class QToolButton;

namespace orvella {

class ElidedLabel;

// The bar over a response restored from history: when it was sent, whether its body was cut, and a
// button that dismisses it.
class RestoredBanner : public QFrame {
    Q_OBJECT
public:
    explicit RestoredBanner(std::function<void()> onDismiss, QWidget* parent = nullptr);

    void setTime(const QDateTime& restoredAt);
    // A second line says that the history kept only the beginning of the body.
    void setTruncated(bool truncated);
    QString text() const;
    QToolButton* closeButton() const { return m_close; }
    void refreshColours();

private:
    QLabel* m_icon;
    ElidedLabel* m_text;
    QLabel* m_truncated;
    QToolButton* m_close;
};

} // namespace orvella
