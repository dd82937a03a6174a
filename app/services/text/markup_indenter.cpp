#include "services/text/markup_indenter.h"

#include "models/text_cut.h"
#include "models/utf8_text.h"
#include "services/text/counted_blanks.h"
#include "services/text/format_limit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace orvella {

namespace {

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

// Lays out a text, taken as valid, changing only the white space between elements: tags, comments,
// CDATA sections, processing instructions and declarations are copied as they are, and an element whose
// own text is not only white space is copied whole, on one line. A first pass finds those elements, a
// second writes. Searches that found nothing end the text's tokens, so a text of unclosed "<!--" or
// "<a" stays linear.
template <Input in> class MarkupIndenter {
public:
    static constexpr bool bytes = in != Input::utf16;
    using C = std::conditional_t<bytes, char, char16_t>;
    using View = std::conditional_t<bytes, QByteArrayView, QStringView>;
    using Text = std::conditional_t<bytes, QByteArray, QString>;

    explicit MarkupIndenter(View text)
        : m_text(text), m_n(text.size()), m_limit(formattedSizeLimit(unitsOf(0, m_n))) {
        if constexpr (in == Input::utf16)
            m_bom = m_text.startsWith(u'\uFEFF') ? 1 : 0;
        else if constexpr (in == Input::utf8)
            m_bom = m_text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    }

    // Nothing when text stands outside every element (the layout would have no place for it), or when
    // the laid-out text would outgrow the bound. Stops after `units` of output.
    std::optional<Text> run(qsizetype units = std::numeric_limits<qsizetype>::max()) {
        if (!findElementsWithText())
            return std::nullopt;
        m_out.reserve(std::min(m_limit, m_n + m_n / 2 + 64));
        std::size_t nextKept = 0;
        for (qsizetype p = m_bom; p < m_n && m_units < units;) {
            if (nextKept < m_kept.size() && m_kept[nextKept].first == p) {
                if (!line(p, m_kept[nextKept].second))
                    return std::nullopt;
                p = m_kept[nextKept++].second;
                continue;
            }
            const Token token = tokenAt(p);
            bool written = true;
            switch (token.kind) {
            case Kind::text: // white space between elements
                break;
            case Kind::startTag:
                written = line(p, token.end);
                if (!isVoidElement(lowerName(token)))
                    m_open.push(opened(token, p));
                break;
            case Kind::endTag: {
                const qsizetype match = matchingOpen(m_open, token);
                // An element with nothing inside stays as it came, on one line: no blanks go into it.
                const bool empty = match >= 0 && m_open.list.back().tagStart == m_lastLine &&
                                   std::size_t(match) + 1 == m_open.list.size();
                while (match >= 0 && qsizetype(m_open.list.size()) > match)
                    m_open.pop();
                written = empty ? append(p, token.end) : line(p, token.end);
                break;
            }
            case Kind::cdata:
            case Kind::whole:
                written = line(p, token.end);
                break;
            }
            if (!written)
                return std::nullopt;
            p = token.end;
        }
        return std::move(m_out);
    }

private:
    enum class Kind : std::uint8_t {
        text,     // characters, or a "<" that starts nothing
        startTag, // <name ...>, not ending with "/>"
        endTag,   // </name ...>
        cdata,    // <![CDATA[...]]>: text
        whole,    // a comment, declaration, processing instruction, empty-element tag, or a script, style,
                  // pre or textarea element with its content
    };
    struct Token {
        Kind kind;
        qsizetype end;
        qsizetype nameStart = 0;
        qsizetype nameLength = 0;
    };
    // An element whose end tag has not come yet.
    struct Open {
        qsizetype nameStart;
        qsizetype nameLength;
        std::size_t nameHash;
        qsizetype tagStart;
        bool hasText = false;
    };
    // The open elements, innermost last, with how many of each name are open: an end tag whose name
    // none has is found stray at once, so stray end tags under deep nesting stay linear.
    struct OpenElements {
        std::vector<Open> list;
        std::unordered_map<std::size_t, qsizetype> byName;

        void push(const Open& element) {
            ++byName[element.nameHash];
            list.push_back(element);
        }
        void pop() {
            const auto named = byName.find(list.back().nameHash);
            if (--named->second == 0)
                byName.erase(named);
            list.pop_back();
        }
    };

    char32_t unit(qsizetype i) const {
        if constexpr (bytes)
            return static_cast<unsigned char>(m_text.data()[i]);
        else
            return m_text.utf16()[i];
    }

    static bool isBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    static bool isNameStart(char32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    }
    bool isNameEnd(qsizetype i) const {
        return i >= m_n || isBlank(unit(i)) || unit(i) == '/' || unit(i) == '>';
    }

    // Whether `word` (lower-case ASCII) stands at `at`, in any case.
    bool hasWordAt(qsizetype at, std::string_view word) const {
        if (m_n - at < qsizetype(word.size()))
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (lowerAscii(unit(at + qsizetype(i))) != char32_t(word[i]))
                return false;
        }
        return true;
    }

    // UTF-16 units of [from, to).
    qsizetype unitsOf(qsizetype from, qsizetype to) const {
        if constexpr (in == Input::utf8)
            return utf16Length(m_text.sliced(from, to - from));
        return to - from;
    }

    // The end of the first `what` at or after `from`; -1 when there is none.
    qsizetype endOf(std::string_view what, qsizetype from) const {
        qsizetype at = -1;
        if constexpr (bytes)
            at = m_text.indexOf(QByteArrayView(what.data(), qsizetype(what.size())), from);
        else
            at = m_text.indexOf(QLatin1StringView(what.data(), qsizetype(what.size())), from);
        return at < 0 ? -1 : at + qsizetype(what.size());
    }

    // The end of a tag or declaration from `from`: the first ">" outside quoted values and, for a
    // declaration, outside its "[...]" subset; -1 when there is none. A quote opens a value only after
    // "=" (in a tag) or a blank (in a declaration), so an apostrophe in an unquoted value stays plain.
    qsizetype tagEnd(qsizetype from, bool declaration) const {
        int brackets = 0;
        char32_t before = 0;
        for (qsizetype i = from; i < m_n; ++i) {
            const char32_t c = unit(i);
            if ((c == '"' || c == '\'') && (before == '=' || (declaration && isBlank(before)))) {
                while (++i < m_n && unit(i) != c) {
                }
                if (i >= m_n)
                    return -1;
                before = c;
                continue;
            }
            if (declaration && c == '[')
                ++brackets;
            else if (declaration && c == ']' && brackets > 0)
                --brackets;
            else if (c == '>' && brackets == 0)
                return i + 1;
            if (!isBlank(c))
                before = c;
        }
        return -1;
    }

    // The end of the first "</name" followed by ASCII white space and ">" at or after `from`; -1 when
    // there is none, remembered in `none` so that later searches for it end at once.
    qsizetype closingTagEnd(std::string_view name, qsizetype from, qsizetype& none) const {
        if (from >= none)
            return -1;
        for (qsizetype at = from;;) {
            const qsizetype open = endOf("</", at);
            if (open < 0) {
                none = from;
                return -1;
            }
            qsizetype end = open;
            if (hasWordAt(end, name)) {
                end += qsizetype(name.size());
                while (end < m_n && isBlank(unit(end)))
                    ++end;
                if (end < m_n && unit(end) == '>')
                    return end + 1;
            }
            at = open;
        }
    }

    // The token that starts at `p`. A construct that never ends makes the rest of the text one text.
    Token tokenAt(qsizetype p) {
        const auto until = [&](Kind kind, qsizetype end) {
            return Token{end < 0 ? Kind::text : kind, end < 0 ? m_n : end};
        };
        if (unit(p) == '<' && p + 1 < m_n) {
            const char32_t next = unit(p + 1);
            if (hasWordAt(p + 1, "!--"))
                return until(Kind::whole, endOf("-->", p + 4));
            if (hasWordAt(p + 1, "![cdata["))
                return until(Kind::cdata, endOf("]]>", p + 9));
            if (next == '!')
                return until(Kind::whole, tagEnd(p + 2, true));
            if (next == '?') {
                const qsizetype end = endOf("?>", p + 2);
                return until(Kind::whole, end < 0 ? endOf(">", p + 2) : end);
            }
            const bool closing = next == '/';
            const qsizetype nameStart = p + (closing ? 2 : 1);
            if (nameStart < m_n && isNameStart(unit(nameStart))) {
                qsizetype nameEnd = nameStart + 1;
                while (!isNameEnd(nameEnd))
                    ++nameEnd;
                const qsizetype end = tagEnd(nameEnd, false);
                if (end < 0)
                    return {Kind::text, m_n};
                Token tag{closing ? Kind::endTag : Kind::startTag, end, nameStart, nameEnd - nameStart};
                if (closing)
                    return tag;
                if (unit(end - 2) == '/')
                    return {Kind::whole, end};
                return keptWhole(tag);
            }
        }
        // Characters up to the next "<" after this one.
        const qsizetype next = m_text.indexOf(C('<'), p + 1);
        return {Kind::text, next < 0 ? m_n : next};
    }

    // A script, style, pre or textarea element up to its end tag, whose content is kept as it is;
    // other start tags as they are.
    Token keptWhole(const Token& tag) {
        const std::string name = lowerName(tag);
        for (auto& [kept, none] : m_wholeElements) {
            if (name != kept)
                continue;
            if (const qsizetype end = closingTagEnd(kept, tag.end, none); end >= 0)
                return {Kind::whole, end};
        }
        return tag;
    }

    // The tag's name in lower case, cut after 8 characters (longer than any name looked up).
    std::string lowerName(const Token& tag) const {
        std::string name;
        for (qsizetype i = 0; i < std::min<qsizetype>(tag.nameLength, 9); ++i)
            name += char(lowerAscii(unit(tag.nameStart + i)));
        return name;
    }

    bool sameName(const Open& element, const Token& tag) const {
        if (element.nameLength != tag.nameLength)
            return false;
        for (qsizetype i = 0; i < tag.nameLength; ++i) {
            if (lowerAscii(unit(element.nameStart + i)) != lowerAscii(unit(tag.nameStart + i)))
                return false;
        }
        return true;
    }

    // The innermost open element that an end tag closes; -1 for a stray end tag, which closes nothing.
    qsizetype matchingOpen(const OpenElements& open, const Token& tag) const {
        if (!open.byName.contains(nameHash(tag)))
            return -1;
        for (qsizetype i = qsizetype(open.list.size()) - 1; i >= 0; --i) {
            if (sameName(open.list[std::size_t(i)], tag))
                return i;
        }
        return -1;
    }

    std::size_t nameHash(const Token& tag) const {
        std::size_t hash = 14695981039346656037u;
        for (qsizetype i = 0; i < tag.nameLength; ++i)
            hash = (hash ^ lowerAscii(unit(tag.nameStart + i))) * 1099511628211u;
        return hash;
    }

    Open opened(const Token& tag, qsizetype at) const {
        return {tag.nameStart, tag.nameLength, nameHash(tag), at};
    }

    bool isBlankRun(qsizetype from, qsizetype to) const {
        for (qsizetype i = from; i < to; ++i) {
            if (!isBlank(unit(i)))
                return false;
        }
        return true;
    }

    // An element that ends at `end` (its end tag's, or where an outer end tag or the text's end closes
    // it) is copied whole when it holds text; the ones inside it are then part of it.
    void close(const Open& element, qsizetype end) {
        if (!element.hasText)
            return;
        while (!m_kept.empty() && m_kept.back().first >= element.tagStart)
            m_kept.pop_back();
        m_kept.emplace_back(element.tagStart, end);
    }

    // Where elements closed only by an outer end tag (or the text's end) at `at` end: before the white
    // space that precedes it.
    qsizetype endBefore(qsizetype at) const {
        while (at > 0 && isBlank(unit(at - 1)))
            --at;
        return at;
    }

    // The first pass: the outermost elements that hold text, in m_kept. False for text outside them all.
    bool findElementsWithText() {
        OpenElements open;
        for (qsizetype p = m_bom; p < m_n;) {
            const Token token = tokenAt(p);
            switch (token.kind) {
            case Kind::text:
            case Kind::cdata:
                if (token.kind == Kind::cdata || !isBlankRun(p, token.end)) {
                    if (open.list.empty())
                        return false;
                    open.list.back().hasText = true;
                }
                break;
            case Kind::startTag:
                if (!isVoidElement(lowerName(token)))
                    open.push(opened(token, p));
                break;
            case Kind::endTag:
                if (const qsizetype match = matchingOpen(open, token); match >= 0) {
                    while (qsizetype(open.list.size()) > match + 1) {
                        close(open.list.back(), endBefore(p));
                        open.pop();
                    }
                    close(open.list.back(), token.end);
                    open.pop();
                }
                break;
            case Kind::whole:
                break;
            }
            p = token.end;
        }
        while (!open.list.empty()) {
            close(open.list.back(), endBefore(m_n));
            open.pop();
        }
        return true;
    }

    // [from, to) on a line of its own at the current depth; a byte order mark in front of the first.
    bool line(qsizetype from, qsizetype to) {
        const qsizetype indent = qsizetype(2) * qsizetype(m_open.list.size());
        const qsizetype units = unitsOf(from, to);
        if (m_units + indent + units + 1 > m_limit)
            return false;
        m_units += indent + units + 1;
        m_lastLine = from;
        if (!m_out.isEmpty()) {
            m_out.append(C('\n'));
            if constexpr (bytes) {
                char count[kMaxBlankCountBytes];
                m_out.append(count, putBlankCount(count, indent) - count);
            } else {
                m_out.resize(m_out.size() + indent, u' ');
            }
        } else if (m_bom > 0) {
            m_out.append(m_text.first(m_bom));
        }
        copy(from, to);
        return true;
    }

    // [from, to) at the end of the last line.
    bool append(qsizetype from, qsizetype to) {
        const qsizetype units = unitsOf(from, to);
        if (m_units + units > m_limit)
            return false;
        m_units += units;
        m_lastLine = -1;
        copy(from, to);
        return true;
    }

    void copy(qsizetype from, qsizetype to) {
        if constexpr (in == Input::latin1)
            appendLatin1AsUtf8(m_out, m_text.sliced(from, to - from));
        else
            m_out.append(m_text.sliced(from, to - from));
    }

    View m_text;
    qsizetype m_n;
    qsizetype m_limit;
    qsizetype m_bom = 0;
    qsizetype m_units = 0;
    // The elements open around the token being written: its depth.
    OpenElements m_open;
    // Where the last line's token starts.
    qsizetype m_lastLine = -1;
    Text m_out;
    // The outermost elements that hold text, as [start tag, end) in text order.
    std::vector<std::pair<qsizetype, qsizetype>> m_kept;
    // Elements whose content is kept as it is, each with where there is no end tag of it from.
    std::array<std::pair<std::string_view, qsizetype>, 4> m_wholeElements = {
        std::pair{std::string_view("script"), std::numeric_limits<qsizetype>::max()},
        std::pair{std::string_view("style"), std::numeric_limits<qsizetype>::max()},
        std::pair{std::string_view("pre"), std::numeric_limits<qsizetype>::max()},
        std::pair{std::string_view("textarea"), std::numeric_limits<qsizetype>::max()}};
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
    std::optional<QString> laidOut = MarkupIndenter<Input::utf16>(start).run(characters);
    if (!laidOut || laidOut->isEmpty())
        return std::nullopt;
    return firstCharacters(*laidOut, characters);
}

} // namespace orvella
