#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QToolButton;

namespace orvella {

// The response's search field with its match counter and previous/next buttons.
class ResponseSearchBox : public QWidget {
    Q_OBJECT
public:
    explicit ResponseSearchBox(QWidget* parent = nullptr);

    // The counter: none for an empty query, "0" without matches, else "active + 1/count".
    void setMatches(const QString& query, qsizetype count, qsizetype active);
    void focusField();
    void refreshColours();

    QLineEdit* field() const { return m_field; }
    QLabel* counter() const { return m_counter; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }

signals:
    void queryEdited(const QString& query);
    // -1 for the previous match, +1 for the next.
    void stepRequested(int delta);

private:
    QLineEdit* m_field;
    QAction* m_searchIcon;
    QLabel* m_counter;
    QToolButton* m_previous;
    QToolButton* m_next;
};

} // namespace orvella
