#pragma once

#include "ui/text/text_accessible.h"

namespace orvella {

class CodeEditor;

// What a screen reader sees of the code editor: its whole text, lines, selection and caret, and a
// way to edit the text as typing would. The single-line form reads as a one-line field.
class CodeEditorAccessible : public TextAccessible, public QAccessibleEditableTextInterface {
public:
    explicit CodeEditorAccessible(CodeEditor* editor);

    // Makes the interface above the one Qt finds for every CodeEditor; once per program.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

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
    CodeEditor* editor() const;
};

} // namespace orvella
