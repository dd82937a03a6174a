#include "ui/text/plain_text_sync.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <optional>

namespace orvella {

namespace {

bool isBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// How many characters of `original` show as its first `count` shown characters, or none when they
// do not show as `shown` does.
std::optional<qsizetype> originalPrefix(QStringView original, QStringView shown, qsizetype count) {
    qsizetype i = 0;
    for (qsizetype j = 0; j < count; ++j) {
        if (i >= original.size())
            return std::nullopt;
        const QChar c = original.at(i);
        if (isBreak(c)) {
            if (shown.at(j) != u'\n')
                return std::nullopt;
            i += (c == u'\r' && i + 1 < original.size() && original.at(i + 1) == u'\n') ? 2 : 1;
        } else {
            if (shown.at(j) != c)
                return std::nullopt;
            ++i;
        }
    }
    return i;
}

// The same from the end, for the last `count` shown characters, within original[floor, size).
std::optional<qsizetype> originalSuffix(QStringView original, QStringView shown, qsizetype count,
                                        qsizetype floor) {
    qsizetype i = original.size();
    for (qsizetype j = 0; j < count; ++j) {
        if (i <= floor)
            return std::nullopt;
        const QChar c = original.at(i - 1);
        const QChar expected = shown.at(shown.size() - 1 - j);
        if (isBreak(c)) {
            if (expected != u'\n')
                return std::nullopt;
            i -= (c == u'\n' && i - 2 >= floor && original.at(i - 2) == u'\r') ? 2 : 1;
        } else {
            if (expected != c)
                return std::nullopt;
            --i;
        }
    }
    return original.size() - i;
}

} // namespace

Difference differenceOf(QStringView a, QStringView b) {
    // Block by block first: a comparison of whole blocks runs many times faster than one per character,
    // and a text of megabytes is compared at every key.
    constexpr qsizetype block = 4096;
    const auto sameBlock = [](const QChar* x, const QChar* y) {
        return std::memcmp(x, y, block * sizeof(QChar)) == 0;
    };
    const qsizetype limit = std::min(a.size(), b.size());
    Difference d;
    while (d.prefix + block <= limit && sameBlock(a.data() + d.prefix, b.data() + d.prefix))
        d.prefix += block;
    while (d.prefix < limit && a.at(d.prefix) == b.at(d.prefix))
        ++d.prefix;
    const qsizetype rest = limit - d.prefix;
    while (d.suffix + block <= rest &&
           sameBlock(a.data() + a.size() - d.suffix - block, b.data() + b.size() - d.suffix - block))
        d.suffix += block;
    while (d.suffix < rest && a.at(a.size() - 1 - d.suffix) == b.at(b.size() - 1 - d.suffix))
        ++d.suffix;
    return d;
}

QString documentText(const QTextDocument& document) {
    // The raw text separates blocks with U+2029 and keeps every other character as stored.
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString spliceEdit(const QString& original, const QString& shownBefore, const QString& shownAfter) {
    const Difference d = differenceOf(shownBefore, shownAfter);
    const std::optional<qsizetype> head = originalPrefix(original, shownBefore, d.prefix);
    if (!head)
        return shownAfter;
    const std::optional<qsizetype> tail = originalSuffix(original, shownBefore, d.suffix, *head);
    if (!tail)
        return shownAfter;
    // The unchanged middle of `shownBefore` must also be what `original` shows there.
    const QStringView middle = QStringView(original).mid(*head, original.size() - *head - *tail);
    const qsizetype beforeMiddle = shownBefore.size() - d.prefix - d.suffix;
    if (originalPrefix(middle, QStringView(shownBefore).mid(d.prefix, beforeMiddle), beforeMiddle) !=
        middle.size())
        return shownAfter;
    return original.left(*head) + shownAfter.mid(d.prefix, shownAfter.size() - d.prefix - d.suffix) +
           original.right(*tail);
}

QString lineBeforeCaret(const QTextCursor& cursor, int limit) {
    const int caret = cursor.position();
    QTextCursor before(cursor);
    before.setPosition(std::max(cursor.block().position(), caret - limit));
    before.setPosition(caret, QTextCursor::KeepAnchor);
    return before.selectedText();
}

void replacePlainText(QPlainTextEdit* field, const QString& text, int caret) {
    const QString current = documentText(*field->document());
    const Difference d = differenceOf(current, text);
    QTextCursor cursor(field->document());
    cursor.setPosition(int(d.prefix));
    cursor.setPosition(int(current.size() - d.suffix), QTextCursor::KeepAnchor);
    cursor.insertText(text.mid(d.prefix, text.size() - d.prefix - d.suffix));
    cursor.setPosition(std::clamp(caret, 0, int(text.size())));
    field->setTextCursor(cursor);
}

} // namespace orvella
