#pragma once

#include "ui/text/text_accessible.h"

namespace orvella {

class TextRowsView;

// What a screen reader sees of the rows of a text: a read-only multi-line text whose characters,
// lines and selection are those of the whole text, with the caret (or, without one, the first line
// in view) as the cursor.
class TextRowsAccessible : public TextAccessible {
public:
    explicit TextRowsAccessible(TextRowsView* view);

    // Makes the interface above the one Qt finds for every TextRowsView; once per program.
    static void install();

    QAccessible::State state() const override;

protected:
    qsizetype textLength() const override;
    QChar charAt(qsizetype offset) const override;
    QString textMid(qsizetype from, qsizetype length) const override;
    int lineOf(qsizetype offset) const override;
    qsizetype lineStartOf(int line) const override;
    qsizetype lineLengthOf(int line) const override;
    std::optional<std::pair<qsizetype, qsizetype>> selectedRange() const override;
    qsizetype cursorOffset() const override;
    void selectRange(qsizetype from, qsizetype to) override;
    void clearSelectedRange() override;
    QRect characterRectInViewport(qsizetype offset) const override;
    qsizetype offsetAtViewportPoint(const QPoint& point) const override;
    QWidget* textViewport() const override;
    void showOffset(qsizetype offset) override;

private:
    TextRowsView* view() const;
};

} // namespace orvella
