#include "ui/text/single_line.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>
#include <limits>

namespace orvella {

namespace {

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

bool hasLineBreak(QStringView text) {
    // Without a branch per character, so that the compiler vectorises it: a URL of megabytes is looked
    // through whenever it changes.
    const char16_t* const data = text.utf16();
    bool found = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = data[i];
        found |= (u == u'\n') | (u == u'\r') | ((u & 0xFFFE) == 0x2028);
    }
    return found;
}

QString blankLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : text) {
        if (isLineBreak(c))
            c = u' ';
    }
    return text;
}

// Sees every change of the field's text: the part that differs from the text it last saw is what was
// inserted. An insertion leaves the caret at its end, which tells where it ends among repeated characters.
class SingleLineValidator : public QValidator {
public:
    // The text held before has no breaks for the comparison, so every break counts as inserted.
    explicit SingleLineValidator(QLineEdit* field)
        : QValidator(field), m_last(blankLineBreaks(field->text())) {}

    State validate(QString& input, int& pos) const override {
        if (input == m_last || !hasLineBreak(input)) {
            m_last = input;
            return Acceptable;
        }
        const qsizetype caret = std::clamp<qsizetype>(pos, 0, input.size());
        qsizetype suffix = input.size() - caret;
        if (suffix > m_last.size() || !QStringView(input).endsWith(QStringView(m_last).right(suffix)))
            suffix = 0;
        const qsizetype limit = std::min(m_last.size(), input.size()) - suffix;
        qsizetype prefix = 0;
        while (prefix < limit && input[prefix] == m_last[prefix])
            ++prefix;
        const qsizetype insertedEnd = input.size() - suffix;
        const QString flat = flattenLineBreaks(input.mid(prefix, insertedEnd - prefix));
        input = input.left(prefix) + flat + input.right(suffix);
        pos = int(std::min<qsizetype>(prefix + flat.size(), input.size()));
        m_last = input;
        return Acceptable;
    }

private:
    mutable QString m_last;
};

} // namespace

QString flattenLineBreaks(QString inserted) {
    qsizetype end = inserted.size();
    while (end > 0 && isLineBreak(inserted.at(end - 1)))
        --end;
    inserted.truncate(end);
    // Text without breaks is kept as it is, not copied: a URL of megabytes passes through here.
    if (!hasLineBreak(inserted))
        return inserted;
    return blankLineBreaks(std::move(inserted));
}

void keepSingleLine(QLineEdit* field) {
    field->setValidator(new SingleLineValidator(field));
}

void holdWholeText(QLineEdit* field) {
    field->setMaxLength(std::numeric_limits<int>::max());
}

} // namespace orvella
