/*
 * Replaces secret values inside JSON, markup and name=value text with a marker, without parsing
 * the text into a tree. Each of the three scans walks the original from left to right, decides by
 * name which values to hide and hands their ranges to a Rewrite, which copies everything between
 * them unchanged. The rules for what is a sensitive name and a literal value come from
 * ExportRedactor, so the scans agree on them. Indexes refer to the original text throughout, never
 * to the output being built.
 */
#include "services/interchange/body_redaction.h"

#include "services/http/query_encoding.h"
#include "services/interchange/export_redactor.h"
#include "services/text/hex_digit.h"

#include <exception>
#include <vector>

namespace orvella {

namespace {

// The text with some ranges replaced, built as the scan goes; the ranges come in ascending order.
class Rewrite {
public:
    explicit Rewrite(const QString& text) : m_text(text) {}

    // `start` must not lie before the `end` of the previous call: the text between the two is
    // copied here, and m_copied then moves past the replaced range. An overlapping range would
    // make the length passed to mid() negative.
    void replace(qsizetype start, qsizetype end, QStringView with) {
        m_out += QStringView(m_text).mid(m_copied, start - m_copied);
        m_out += with;
        m_copied = end;
        m_changed = true;
    }

    // `value` is what gets tested and may be narrower than the range: for a CDATA section the
    // range also covers its delimiters.
    void hideLiteral(qsizetype start, qsizetype end, QStringView value) {
        if (ExportRedactor::_isLiteral(value.toString()))
            replace(start, end, ExportRedactor::marker);
    }

    // Unchanged input comes back as it is, with nothing copied piece by piece. Otherwise the tail
    // after the last range is added and the buffer moved out, so this is called once, at the end.
    QString result() {
        if (!m_changed)
            return m_text;
        m_out += QStringView(m_text).mid(m_copied);
        return std::move(m_out);
    }

private:
    // Held by reference: the text must outlive the rewrite.
    const QString& m_text;
    QString m_out;
    qsizetype m_copied = 0;
    bool m_changed = false;
};

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

qsizetype skipBlanks(const QString& text, qsizetype at) {
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

// ---- JSON ----

// The index after the closing quote of the string that opens at `open`; -1 when it is not closed.
qsizetype jsonStringEnd(const QString& text, qsizetype open) {
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] == u'\\')
            ++i;
        else if (text[i] == u'"')
            return i + 1;
    }
    return -1;
}

// The content of a JSON string with its escapes decoded; an escape that is not one stays as its letter.
QString decodedJsonString(QStringView raw) {
    if (!raw.contains(u'\\'))
        return raw.toString();
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied like any other
        // character.
        if (raw[i] != u'\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        const char16_t escape = raw[++i].unicode();
        switch (escape) {
        case u'b':
            out += u'\b';
            break;
        case u'f':
            out += u'\f';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u't':
            out += u'\t';
            break;
        case u'u': {
            int code = 0;
            qsizetype digits = 0;
            while (digits < 4 && i + 1 + digits < raw.size() &&
                   hexDigitValue(raw[i + 1 + digits].unicode()) >= 0)
                code = code * 16 + hexDigitValue(raw[i + 1 + digits++].unicode());
            if (digits == 4) {
                out += QChar(char16_t(code));
                i += 4;
            } else {
                out += QChar(escape);
            }
            break;
        }
        default:
            out += QChar(escape);
        }
    }
    return out;
}

bool isJsonNumberChar(QChar c) {
    return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E';
}

} // namespace

QString hideJsonValues(const QString& text) {
    // Built on the first call, not during static initialisation, when the marker, defined in
    // another source file, might not be constructed yet.
    static const QString quotedMarker = u'"' + ExportRedactor::marker + u'"';
    Rewrite rewrite(text);
    // Per open array or object: whether everything inside it is hidden.
    std::vector<bool> hiding;
    // The next value follows a sensitive member name.
    bool sensitiveValue = false;
    const auto hidesValue = [&] { return sensitiveValue || (!hiding.empty() && hiding.back()); };
    const qsizetype size = text.size();
    qsizetype i = 0;
    // In {"token":["a",{"x":5}]} the name sets sensitiveValue, and the "[" turns that into a true
    // entry in `hiding`. The inner "{" inherits it, so both "a" and 5 are hidden although "x" is a
    // harmless name. Each closing bracket drops its entry, which ends the hiding with the
    // container.
    while (i < size) {
        const QChar c = text[i];
        if (c == u'"') {
            const qsizetype end = jsonStringEnd(text, i);
            if (end < 0)
                break;
            const QStringView content = QStringView(text).mid(i + 1, end - i - 2);
            const qsizetype after = skipBlanks(text, end);
            // A string followed by a colon is a member name. It is never hidden itself, and it
            // decides afresh for its own value, while the container's entry in `hiding` still
            // applies.
            if (after < size && text[after] == u':') {
                sensitiveValue = ExportRedactor::isSensitiveName(decodedJsonString(content));
                i = after + 1;
                continue;
            }
            if (hidesValue())
                rewrite.hideLiteral(i + 1, end - 1, content);
            sensitiveValue = false;
            i = end;
        } else if (c == u'-' || (c >= u'0' && c <= u'9')) {
            qsizetype end = i + 1;
            while (end < size && isJsonNumberChar(text[end]))
                ++end;
            // A number is replaced with its own quotes added, so the result is still a JSON value.
            // For strings the existing quotes stay and only the content changes.
            if (hidesValue())
                rewrite.replace(i, end, quotedMarker);
            sensitiveValue = false;
            i = end;
        } else if (c == u'{' || c == u'[') {
            // hidesValue() must be asked before the flag is cleared, since the flag is how the
            // name reaches the container's contents.
            hiding.push_back(hidesValue());
            sensitiveValue = false;
            ++i;
        } else {
            // The stack can be empty here: the prefix )]}' brings closing brackets that nothing
            // opened.
            if ((c == u'}' || c == u']') && !hiding.empty())
                hiding.pop_back();
            // true, false, null and punctuation end what a name began; blanks do not.
            if (!isBlank(c))
                sensitiveValue = false;
            ++i;
        }
    }
    return rewrite.result();
}

// ---- XML and HTML ----

namespace {

bool isMarkupNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isMarkupNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u':' || c == u'.' || c == u'-';
}

// The name is a view into the scanned text, and the value range leaves out any quotes.
struct Attribute {
    QStringView name;
    qsizetype valueStart = -1; // -1: no value
    qsizetype valueEnd = -1;
};

struct StartTag {
    QStringView name;
    std::vector<Attribute> attributes;
    qsizetype end = -1; // after its ">"; -1 when the tag is not closed
    bool selfClosing = false;
};

// The start tag opening at `open` ("<" then a name), its attributes read with quoted values whole, so
// a ">" inside a value does not end it.
StartTag readStartTag(const QString& text, qsizetype open) {
    StartTag tag;
    const qsizetype size = text.size();
    qsizetype i = open + 1;
    while (i < size && isMarkupNameChar(text[i]))
        ++i;
    tag.name = QStringView(text).mid(open + 1, i - open - 1);
    while (i < size) {
        i = skipBlanks(text, i);
        if (i >= size)
            break;
        if (text[i] == u'>') {
            tag.end = i + 1;
            return tag;
        }
        if (text[i] == u'/' && i + 1 < size && text[i + 1] == u'>') {
            tag.end = i + 2;
            tag.selfClosing = true;
            return tag;
        }
        const qsizetype nameStart = i;
        while (i < size && !isBlank(text[i]) && text[i] != u'=' && text[i] != u'>' && text[i] != u'/')
            ++i;
        // Without this step the loop would stand still, because neither character can begin a
        // name.
        if (i == nameStart) { // a stray "/" or "="
            ++i;
            continue;
        }
        Attribute attribute{QStringView(text).mid(nameStart, i - nameStart)};
        const qsizetype equals = skipBlanks(text, i);
        if (equals < size && text[equals] == u'=') {
            i = skipBlanks(text, equals + 1);
            if (i < size && (text[i] == u'"' || text[i] == u'\'')) {
                const qsizetype close = text.indexOf(text[i], i + 1);
                if (close < 0)
                    return tag;
                attribute.valueStart = i + 1;
                attribute.valueEnd = close;
                i = close + 1;
            } else {
                // An unquoted value ends at a blank or ">" but not at "/", so value=a/b is read
                // whole.
                attribute.valueStart = i;
                while (i < size && !isBlank(text[i]) && text[i] != u'>')
                    ++i;
                attribute.valueEnd = i;
            }
        }
        tag.attributes.push_back(attribute);
    }
    return tag;
}

void hideAttributes(const QString& text, const StartTag& tag, Rewrite& rewrite) {
    // The name attribute is looked for in a pass of its own because it may follow the value, as in
    // <input value="abc" name="csrf_token">. The second pass then hides in attribute order, which
    // keeps the ranges ascending.
    bool namedSensitive = false;
    for (const Attribute& attribute : tag.attributes) {
        if (attribute.valueStart >= 0 && attribute.name.compare(u"name", Qt::CaseInsensitive) == 0)
            namedSensitive |= ExportRedactor::isSensitiveName(
                text.mid(attribute.valueStart, attribute.valueEnd - attribute.valueStart));
    }
    for (const Attribute& attribute : tag.attributes) {
        if (attribute.valueStart < 0)
            continue;
        const bool carriesValue = attribute.name.compare(u"value", Qt::CaseInsensitive) == 0 ||
                                  attribute.name.compare(u"content", Qt::CaseInsensitive) == 0;
        if (ExportRedactor::isSensitiveName(attribute.name.toString()) || (namedSensitive && carriesValue))
            rewrite.hideLiteral(
                attribute.valueStart, attribute.valueEnd,
                QStringView(text).mid(attribute.valueStart, attribute.valueEnd - attribute.valueStart));
    }
}

// The end of the closing tag of `name` at `at` ("</name" and optional blanks before ">"); -1 when there
// is none.
qsizetype closingTagEnd(const QString& text, qsizetype at, QStringView name) {
    if (!QStringView(text).mid(at).startsWith(u"</") || !QStringView(text).mid(at + 2).startsWith(name))
        return -1;
    // Requiring ">" right after the name and blanks rejects longer names: "</tokens>" does not
    // close "token".
    const qsizetype close = skipBlanks(text, at + 2 + name.size());
    return close < text.size() && text[close] == u'>' ? close + 1 : -1;
}

// Hides the text of a leaf element whose start tag ends at `contentStart`: plain text, or one CDATA
// section with blanks around it, up to the element's own closing tag.
void hideLeafText(const QString& text, qsizetype contentStart, QStringView name, Rewrite& rewrite) {
    const QLatin1StringView cdataOpen("<![CDATA[");
    qsizetype contentEnd = text.indexOf(u'<', contentStart);
    QStringView value = QStringView(text).mid(contentStart, contentEnd - contentStart).trimmed();
    // Blank text before "<![CDATA[" means the secret may sit in the section. Its content becomes
    // the value to test, and contentEnd moves to the next "<" after it. Anything but blanks
    // between the two makes this mixed content, which is left alone.
    if (contentEnd >= 0 && value.isEmpty() && QStringView(text).mid(contentEnd).startsWith(cdataOpen)) {
        const qsizetype cdataEnd = text.indexOf(QLatin1StringView("]]>"), contentEnd + cdataOpen.size());
        if (cdataEnd < 0)
            return;
        value =
            QStringView(text).mid(contentEnd + cdataOpen.size(), cdataEnd - contentEnd - cdataOpen.size());
        contentEnd = text.indexOf(u'<', cdataEnd + 3);
        if (!QStringView(text).mid(cdataEnd + 3, contentEnd - cdataEnd - 3).trimmed().isEmpty())
            return;
    }
    // A child element here means this is no leaf. Its text stays, and the main scan goes on to
    // judge the children by their own names.
    if (contentEnd < 0 || closingTagEnd(text, contentEnd, name) < 0)
        return;
    // The whole range goes, so <token><![CDATA[abc]]></token> becomes <token>[HIDDEN]</token>.
    rewrite.hideLiteral(contentStart, contentEnd, value);
}

// Where the construct at `open` that is no start tag ends: comments, CDATA, declarations, processing
// instructions, closing tags. -1 when it runs to the end of the text.
qsizetype otherConstructEnd(const QString& text, qsizetype open) {
    const QStringView rest = QStringView(text).mid(open);
    // `from` is the length of the opener, so that its own characters cannot be taken for the end:
    // in "<!-->" the search starts after both dashes.
    const auto after = [&](QLatin1StringView close, qsizetype from) {
        const qsizetype at = text.indexOf(close, open + from);
        return at < 0 ? -1 : at + close.size();
    };
    if (rest.startsWith(u"<!--"))
        return after(QLatin1StringView("-->"), 4);
    if (rest.startsWith(u"<![CDATA["))
        return after(QLatin1StringView("]]>"), 9);
    return after(QLatin1StringView(">"), 1);
}

} // namespace

QString hideMarkupValues(const QString& text) {
    Rewrite rewrite(text);
    qsizetype i = text.indexOf(u'<');
    while (i >= 0 && i + 1 < text.size()) {
        const QChar next = text[i + 1];
        if (next == u'!' || next == u'?' || next == u'/') {
            const qsizetype end = otherConstructEnd(text, i);
            if (end < 0)
                break;
            i = text.indexOf(u'<', end);
            continue;
        }
        // A "<" with no name behind it, as in "a < b", is ordinary text.
        if (!isMarkupNameStart(next)) {
            i = text.indexOf(u'<', i + 1);
            continue;
        }
        const StartTag tag = readStartTag(text, i);
        if (tag.end < 0)
            break;
        hideAttributes(text, tag, rewrite);
        if (!tag.selfClosing && ExportRedactor::isSensitiveName(tag.name.toString()))
            hideLeafText(text, tag.end, tag.name, rewrite);
        // The scan resumes right after the start tag, even when the leaf text was replaced. That
        // text holds no tag, and a CDATA section in it is skipped whole, so the next range still
        // begins after the last one.
        i = text.indexOf(u'<', tag.end);
    }
    return rewrite.result();
}

// ---- name=value text ----

namespace {

// "%" and "+" let an encoded name be taken whole before it is decoded, and the brackets do the
// same for names such as user[password].
bool isPairNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u'[' || c == u']' ||
           c == u'%' || c == u'+';
}

bool endsPairValue(QChar c) {
    return c.isSpace() || c == u'&' || c == u';' || c == u'"' || c == u'\'' || c == u'<' || c == u'>';
}

} // namespace

QString decodedQueryNameOrRaw(QStringView name) {
    try {
        return decodeQueryComponent(name);
    } catch (const std::exception&) {
        return name.toString();
    }
}

QString hideNameValuePairs(const QString& text) {
    Rewrite rewrite(text);
    const qsizetype size = text.size();
    qsizetype from = 0;
    for (qsizetype equals = text.indexOf(u'='); equals >= 0; equals = text.indexOf(u'=', from)) {
        from = equals + 1;
        qsizetype nameEnd = equals;
        while (nameEnd > 0 && (text[nameEnd - 1] == u' ' || text[nameEnd - 1] == u'\t'))
            --nameEnd;
        qsizetype nameStart = nameEnd;
        while (nameStart > 0 && isPairNameChar(text[nameStart - 1]))
            --nameStart;
        if (nameStart == nameEnd || !ExportRedactor::isSensitiveName(decodedQueryNameOrRaw(
                                        QStringView(text).mid(nameStart, nameEnd - nameStart))))
            continue;
        qsizetype valueStart = equals + 1;
        while (valueStart < size && (text[valueStart] == u' ' || text[valueStart] == u'\t'))
            ++valueStart;
        // Stays -1 unless a closing quote is found on the same line, which selects the unquoted
        // reading below.
        qsizetype valueEnd = -1;
        if (valueStart < size && (text[valueStart] == u'"' || text[valueStart] == u'\'')) {
            // Quoted on its line; a quote left open starts an unquoted value.
            const QChar quote = text[valueStart++];
            qsizetype close = valueStart;
            while (close < size && text[close] != quote && text[close] != u'\n')
                ++close;
            if (close < size && text[close] == quote)
                valueEnd = close;
        }
        if (valueEnd < 0) {
            valueEnd = valueStart;
            while (valueEnd < size && !endsPairValue(text[valueEnd]))
                ++valueEnd;
        }
        rewrite.hideLiteral(valueStart, valueEnd, QStringView(text).mid(valueStart, valueEnd - valueStart));
        // Going on from the value's end keeps an "=" inside a hidden value from starting a pair
        // whose range would overlap it.
        from = valueEnd;
    }
    return rewrite.result();
}

} // namespace orvella
