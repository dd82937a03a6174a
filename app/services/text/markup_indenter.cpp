#include "services/text/markup_indenter.h"

#include "models/text_cut.h"
#include "models/utf8_text.h"
#include "services/text/counted_blanks.h"
#include "services/text/format_limit.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <type_traits>

namespace orvella {

namespace {

bool isAsciiSpace(char32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isAsciiAlnum(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char32_t lowerAscii(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

void appendLatin1AsUtf8(QByteArray& out, QByteArrayView latin1) {
    const auto high = std::count_if(latin1.begin(), latin1.end(), [](char c) { return c & 0x80; });
    const qsizetype at = out.size();
    out.resize(at + latin1.size() + high);
    char* write = out.data() + at;
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            *write++ = c;
        } else {
            *write++ = char(0xC0 | (byte >> 6));
            *write++ = char(0x80 | (byte & 0x3F));
        }
    }
}

bool isVoidElement(std::string_view name) {
    static constexpr std::array<std::string_view, 14> voidElements = {
        "area",  "base", "br",   "col",   "embed",  "hr",    "img",
        "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(voidElements.begin(), voidElements.end(), name) != voidElements.end();
}

// What a text to lay out is made of: UTF-16 units, laid out to UTF-16; or UTF-8 bytes, or Latin-1
// bytes (a byte a character), laid out to UTF-8.
enum class Input { utf16, utf8, latin1 };

// Lays out a text, taken as valid. Searches that found nothing are remembered, so a text of unclosed
// "<script" or "<" stays linear. Of a text that is only the start of a longer one, it lays out the
// tokens the start alone determines.
template <Input in> class MarkupIndenter {
public:
    static constexpr bool bytes = in != Input::utf16;
    static constexpr bool utf8 = in == Input::utf8;
    using C = std::conditional_t<bytes, char, char16_t>;
    using View = std::conditional_t<bytes, QByteArrayView, QStringView>;
    using Text = std::conditional_t<bytes, QByteArray, QString>;

    explicit MarkupIndenter(View text, bool startOnly = false)
        : m_text(text), m_n(text.size()), m_limit(formattedSizeLimit(unitsOf(0, m_n))),
          m_startOnly(startOnly) {
        m_out.reserve(std::min(m_limit, m_n + m_n / 2 + 64));
    }

    // Stops after `units` of output.
    std::optional<Text> run(qsizetype units = std::numeric_limits<qsizetype>::max()) {
        for (qsizetype p = 0; p < m_n && m_units < units;) {
            const auto [end, stray] = tokenAt(p);
            if (m_unknown)
                break;
            if (!(stray ? line(p, end) : token(p, end)))
                return std::nullopt;
            p = end;
        }
        return std::move(m_out);
    }

private:
    char32_t unit(qsizetype i) const {
        if constexpr (bytes)
            return static_cast<unsigned char>(m_text.data()[i]);
        else
            return m_text.utf16()[i];
    }

    qsizetype find(char16_t c, qsizetype from) const { return m_text.indexOf(C(c), from); }

    // A search ran into the end of the text: of a start, what follows cannot be told.
    void reachedEnd() const { m_unknown = m_startOnly; }

    // Whether `word` (lower-case ASCII) stands at `at`, in any case.
    bool hasWordAt(qsizetype at, std::string_view word) const {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (at + qsizetype(i) >= m_n) {
                reachedEnd();
                return false;
            }
            if (lowerAscii(unit(at + qsizetype(i))) != char32_t(word[i]))
                return false;
        }
        return true;
    }

    // UTF-16 units of [from, to).
    qsizetype unitsOf(qsizetype from, qsizetype to) const {
        if constexpr (utf8)
            return utf16Length(m_text.sliced(from, to - from));
        return to - from;
    }

    // The character at `at`, and the one that ends before `at`, as code points (or units in UTF-16).
    char32_t characterAt(qsizetype at) const {
        if constexpr (utf8)
            return utf8CodePoint(reinterpret_cast<const unsigned char*>(m_text.data()) + at);
        return unit(at);
    }
    qsizetype characterBefore(qsizetype at) const {
        --at;
        if constexpr (utf8)
            while (at > 0 && (unit(at) & 0xC0) == 0x80)
                --at;
        return at;
    }
    qsizetype characterLength(qsizetype at) const {
        if constexpr (utf8)
            return utf8Length(static_cast<unsigned char>(unit(at)));
        return 1;
    }

    // Where the token at `p` ends, and whether it is less-than signs that start no token. A text cut
    // short at the end of a start is the start of its line all the same.
    std::pair<qsizetype, bool> tokenAt(qsizetype p) {
        if (unit(p) != '<') {
            const qsizetype next = find(u'<', p);
            return {next < 0 ? m_n : next, false};
        }
        if (const qsizetype end = tokenEnd(p); end >= 0)
            return {end, false};
        qsizetype end = p + 1;
        while (end < m_n && unit(end) == '<' && tokenEnd(end) < 0)
            ++end;
        return {end, true};
    }

    // Where the token starting with the "<" at `p` ends: a script or style element up to its closing tag,
    // a comment, or any tag; -1 when none starts there.
    qsizetype tokenEnd(qsizetype p) {
        for (const auto& [name, noClose] : {std::pair{std::string_view("script"), &m_noScriptClose},
                                            std::pair{std::string_view("style"), &m_noStyleClose}}) {
            if (!hasWordAt(p + 1, name))
                continue;
            const qsizetype after = p + 1 + qsizetype(name.size());
            if (after == m_n || !(isAsciiAlnum(unit(after)) || unit(after) == '_')) {
                if (const qsizetype end = closingTagEnd(name, after, *noClose); end >= 0)
                    return end;
            }
        }
        if (hasWordAt(p + 1, "!--")) {
            if (const qsizetype close = search("-->", p + 4, m_noCommentEnd); close >= 0)
                return close + 3;
        }
        if (p + 1 == m_n) {
            reachedEnd();
        } else if (unit(p + 1) != '>') {
            if (const qsizetype close = search(">", p + 1, m_noGreater); close >= 0)
                return close + 1;
        }
        return -1;
    }

    // The first `what` at or after `from`, remembering in `none` from where there is none.
    qsizetype search(std::string_view what, qsizetype from, qsizetype& none) const {
        if (from >= none) {
            reachedEnd();
            return -1;
        }
        qsizetype at = -1;
        if constexpr (bytes)
            at = m_text.indexOf(QByteArrayView(what.data(), qsizetype(what.size())), from);
        else
            at = m_text.indexOf(QLatin1StringView(what.data(), qsizetype(what.size())), from);
        if (at < 0) {
            none = from;
            reachedEnd();
        }
        return at;
    }

    // The end of the first "</name" followed by ASCII white space and ">" at or after `from`.
    qsizetype closingTagEnd(std::string_view name, qsizetype from, qsizetype& none) const {
        for (qsizetype at = from;;) {
            const qsizetype open = search("</", at, none);
            if (open < 0) {
                none = std::min(none, from);
                return -1;
            }
            qsizetype end = open + 2;
            if (hasWordAt(end, name)) {
                end += qsizetype(name.size());
                while (end < m_n && isAsciiSpace(unit(end)))
                    ++end;
                if (end < m_n && unit(end) == '>')
                    return end + 1;
            }
            at = open + 1;
        }
    }

    // A token without the white space around it on a line; an element's opening tag opens a level, its
    // closing tag closes one.
    bool token(qsizetype from, qsizetype to) {
        const auto [s, e] = trimmed(from, to);
        if (s == e)
            return true;
        if (unit(s) != '<' || hasWordAt(s + 1, "script") || hasWordAt(s + 1, "style") ||
            (s + 1 < e && (unit(s + 1) == '!' || unit(s + 1) == '?')))
            return line(s, e);
        const bool closing = s + 1 < e && unit(s + 1) == '/';
        const bool selfClosing = e - s >= 2 && unit(e - 2) == '/' && unit(e - 1) == '>';
        qsizetype nameStart = s + (closing ? 2 : 1);
        std::string name;
        for (qsizetype i = nameStart; i < e; ++i) {
            const char32_t c = unit(i);
            if (!isAsciiAlnum(c) && c != ':' && c != '_' && c != '-')
                break;
            if (name.size() <= 6) // longer than any void element
                name += char(lowerAscii(c));
        }
        if (closing)
            m_depth = std::max(0, m_depth - 1);
        if (!line(s, e))
            return false;
        if (!closing && !selfClosing && !isVoidElement(name))
            ++m_depth;
        return true;
    }

    // [from, to) without the white space at either end, as QChar::isSpace sees it.
    std::pair<qsizetype, qsizetype> trimmed(qsizetype from, qsizetype to) const {
        while (from < to && QChar::isSpace(characterAt(from)))
            from += characterLength(from);
        while (to > from) {
            const qsizetype last = characterBefore(to);
            if (!QChar::isSpace(characterAt(last)))
                break;
            to = last;
        }
        return {from, to};
    }

    // [from, to) on a line of its own at the current depth.
    bool line(qsizetype from, qsizetype to) {
        const qsizetype indent = qsizetype(2) * m_depth;
        const qsizetype units = unitsOf(from, to);
        if (m_units + indent + units + 1 > m_limit)
            return false;
        m_units += indent + units + 1;
        if (!m_out.isEmpty()) {
            m_out.append(C('\n'));
            if constexpr (bytes) {
                char count[kMaxBlankCountBytes];
                m_out.append(count, putBlankCount(count, indent) - count);
            } else {
                m_out.resize(m_out.size() + indent, u' ');
            }
        }
        if constexpr (in == Input::latin1)
            appendLatin1AsUtf8(m_out, m_text.sliced(from, to - from));
        else
            m_out.append(m_text.sliced(from, to - from));
        return true;
    }

    View m_text;
    qsizetype m_n;
    qsizetype m_limit;
    qsizetype m_units = 0;
    int m_depth = 0;
    bool m_startOnly;
    // Whether the last token read needs more than the start: a search ran into its end.
    mutable bool m_unknown = false;
    Text m_out;
    // From where there is none of each.
    qsizetype m_noScriptClose = std::numeric_limits<qsizetype>::max();
    qsizetype m_noStyleClose = std::numeric_limits<qsizetype>::max();
    qsizetype m_noCommentEnd = std::numeric_limits<qsizetype>::max();
    qsizetype m_noGreater = std::numeric_limits<qsizetype>::max();
};

} // namespace

std::optional<QString> indentMarkup(QStringView text) {
    return MarkupIndenter<Input::utf16>(text).run();
}

std::optional<QByteArray> indentMarkupUtf8(QByteArrayView utf8) {
    return MarkupIndenter<Input::utf8>(utf8).run();
}

std::optional<QByteArray> indentMarkupLatin1(QByteArrayView latin1) {
    return MarkupIndenter<Input::latin1>(latin1).run();
}

std::optional<QString> indentMarkupStart(QStringView start, qsizetype characters) {
    std::optional<QString> laidOut = MarkupIndenter<Input::utf16>(start, true).run(characters);
    if (!laidOut || laidOut->isEmpty())
        return std::nullopt;
    return firstCharacters(*laidOut, characters);
}

} // namespace orvella
