/*
 * Parses a media type in one left-to-right pass, with no backtracking. MediaType::parse drives a
 * Scanner whose position only moves forward, and each piece of text it takes is consumed for good.
 * Any departure from the expected form ends in Scanner::fail, which throws a FormatError quoting
 * the whole input, so a partly filled result never reaches the caller.
 */
#include "services/http/media_type.h"

#include "models/errors.h"

namespace orvella {

namespace {

// Rejects blanks, control characters up to 0x20, DEL and the listed separators; characters above
// 0x7F pass.
bool isTokenChar(QChar c) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u == 0x7F)
        return false;
    return !QStringView(u"()<>@,;:\"\\/[]?={}").contains(c);
}

class Scanner {
public:
    explicit Scanner(const QString& text) : m_text(text) {}

    bool atEnd() const { return m_at >= m_text.size(); }

    void skipBlanks() {
        while (!atEnd() && (m_text[m_at] == u' ' || m_text[m_at] == u'\t'))
            ++m_at;
    }

    bool take(QChar c) {
        if (atEnd() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    QString token() {
        const qsizetype start = m_at;
        while (!atEnd() && isTokenChar(m_text[m_at]))
            ++m_at;
        if (m_at == start)
            fail();
        return m_text.mid(start, m_at - start);
    }

    // Expects the opening quote to be consumed already. A backslash is dropped and the character
    // after it kept, so a\"b" gives a"b; text that ends before a closing quote fails.
    QString quoted() {
        QString value;
        while (!atEnd() && m_text[m_at] != u'"') {
            if (m_text[m_at] == u'\\' && m_at + 1 < m_text.size())
                ++m_at;
            value += m_text[m_at++];
        }
        if (!take(u'"'))
            fail();
        return value;
    }

    [[noreturn]] void fail() const {
        throw FormatError(QStringLiteral("Invalid media type: \"%1\"").arg(m_text));
    }

private:
    const QString& m_text;
    qsizetype m_at = 0;
};

} // namespace

std::optional<QString> MediaType::parameter(const QString& lowerCaseName) const {
    for (const auto& [name, value] : parameters) {
        if (name == lowerCaseName)
            return value;
    }
    return std::nullopt;
}

MediaType MediaType::parse(const QString& text) {
    Scanner scanner(text);
    MediaType media;
    scanner.skipBlanks();
    media.type = scanner.token().toLower();
    if (!scanner.take(u'/'))
        scanner.fail();
    media.subtype = scanner.token().toLower();
    scanner.skipBlanks();
    // Blanks are skipped around ";" but not around "=", so "charset = utf-8" throws. So does a
    // trailing ";", because an attribute name must follow it.
    while (scanner.take(u';')) {
        scanner.skipBlanks();
        const QString name = scanner.token().toLower();
        if (!scanner.take(u'='))
            scanner.fail();
        const QString value = scanner.take(u'"') ? scanner.quoted() : scanner.token();
        scanner.skipBlanks();
        bool replaced = false;
        // A repeated attribute keeps its first place but takes the last value, which leaves each
        // name in the list once.
        for (auto& parameter : media.parameters) {
            if (parameter.first == name) {
                parameter.second = value;
                replaced = true;
            }
        }
        if (!replaced)
            media.parameters.append({name, value});
    }
    if (!scanner.atEnd())
        scanner.fail();
    return media;
}

} // namespace orvella
