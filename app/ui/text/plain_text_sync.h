#pragma once

#include <QString>
#include <QStringView>

class QPlainTextEdit;
class QTextCursor;
class QTextDocument;

namespace orvella {

// The document's text with "\n" between its lines and every other character as stored. Unlike
// QTextDocument::toPlainText it keeps non-breaking spaces.
QString documentText(const QTextDocument& document);

// How many characters two texts share at their start and, after that, at their end.
struct Difference {
    qsizetype prefix = 0;
    qsizetype suffix = 0;
};
Difference differenceOf(QStringView a, QStringView b);

// A text widget shows "\r\n", "\r" and U+2029 as line breaks and gives every break back as "\n".
// Applies the change from `shownBefore` (what `original` looked like in the widget) to `shownAfter`
// onto `original`, so that line breaks and characters outside the edited stretch stay as they were.
// When `shownBefore` is not how `original` shows, the result is `shownAfter`.
QString spliceEdit(const QString& original, const QString& shownBefore, const QString& shownAfter);

// At most `limit` characters before the cursor's position, on its line, as the document stores them.
QString lineBeforeCaret(const QTextCursor& cursor, int limit);

// Replaces only the stretch where the field's text differs from `text` and puts the caret at `caret`;
// the rest of the document and the undo history stay.
void replacePlainText(QPlainTextEdit* field, const QString& text, int caret);

} // namespace orvella
