#pragma once

#include <QAccessibleWidget>

namespace orvella {

class TextRowsView;

// What a screen reader sees of the rows of a text: a read-only multi-line text whose characters,
// lines and selection are those of the whole text, with the caret (or, without one, the first line
// in view) as the cursor.
class TextRowsAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextRowsAccessible(TextRowsView* view);

    // Makes the interface above the one Qt finds for every TextRowsView; once per program.
    static void install();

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

private:
    TextRowsView* view() const;
};

} // namespace orvella
