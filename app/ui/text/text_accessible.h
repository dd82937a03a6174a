#pragma once

#include <QAccessibleWidget>

#include <optional>
#include <utility>

namespace orvella {

// What a screen reader sees of a multi-line text drawn by its own widget: characters, words and
// lines of the whole text, the selection and the cursor. A view tells where its lines are and what
// is selected; this answers the reader's questions from that.
class TextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    TextAccessible(QWidget* widget, QAccessible::Role role);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(QAccessible::Text t) const override;
    QString text(int startOffset, int endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QRect characterRect(int offset) const override;
    int characterCount() const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

protected:
    static int toInt(qsizetype value);

    virtual qsizetype textLength() const = 0;
    virtual QChar charAt(qsizetype offset) const = 0;
    virtual QString textMid(qsizetype from, qsizetype length) const = 0;
    virtual int lineOf(qsizetype offset) const = 0;
    virtual qsizetype lineStartOf(int line) const = 0;
    // The line's characters without its break.
    virtual qsizetype lineLengthOf(int line) const = 0;
    virtual std::optional<std::pair<qsizetype, qsizetype>> selectedRange() const = 0;
    virtual qsizetype cursorOffset() const = 0;
    virtual void selectRange(qsizetype from, qsizetype to) = 0;
    virtual void clearSelectedRange() = 0;
    // Where the character is drawn, in the viewport's coordinates; null when it is not on screen.
    virtual QRect characterRectInViewport(qsizetype offset) const = 0;
    virtual qsizetype offsetAtViewportPoint(const QPoint& point) const = 0;
    virtual QWidget* textViewport() const = 0;
    virtual void showOffset(qsizetype offset) = 0;

private:
    std::pair<qsizetype, qsizetype> segmentAt(qsizetype offset, QAccessible::TextBoundaryType type) const;
};

} // namespace orvella
