/*
 * Parses JSON text into ordered_json values under a depth limit and looks up members in the
 * result. parseBoundedJson checks the bytes first and then runs JsonReader, a recursive descent
 * reader whose methods share the cursor m_at and leave it just behind what they consumed. Objects
 * are gathered in a JsonObjectBuilder, which also settles repeated names. Malformed text ends in a
 * FormatError and too much nesting in a DocumentTooDeepError, so a caller gets a complete document
 * or an exception. The lookup functions accept a null object, so the result of one can be passed
 * to the next.
 */
#include "models/document_json.h"

#include "models/json_text.h"
#include "models/utf8_text.h"

#include <QByteArrayView>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <iterator>
#include <vector>

namespace orvella {

using nlohmann::ordered_json;

namespace {

// Below this many members a scan is cheaper than a hash index.
constexpr std::size_t kIndexFrom = 16;

bool isJsonSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Reads the text straight into the final values, in one pass: strings are cut out of the text in one
// piece where they hold no escape, and objects are built through JsonObjectBuilder, so that no member
// is found by a scan of all the others. The whole text is known to be valid UTF-8.
class JsonReader {
public:
    // Keeps pointers into the text instead of a copy, so the text must outlive the reader. A
    // leading UTF-8 byte order mark is skipped.
    explicit JsonReader(std::string_view text)
        : m_begin(text.data()), m_at(text.data()), m_end(m_at + text.size()) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            m_at += 3;
    }

    ordered_json document() {
        ordered_json value = this->value(0);
        skipSpace();
        // A second value, as in "{} {}", is an error rather than ignored; trailing space is
        // allowed.
        if (m_at != m_end)
            fail("text after the document");
        return value;
    }

private:
    [[noreturn]] void fail(const char* problem) const {
        const std::string_view before(m_begin, std::size_t(std::min(m_at, m_end) - m_begin));
        const std::size_t line = std::size_t(std::count(before.begin(), before.end(), '\n')) + 1;
        const std::size_t lineStart = before.rfind('\n');
        const std::size_t column =
            lineStart == std::string_view::npos ? before.size() + 1 : before.size() - lineStart;
        throw FormatError(QStringLiteral("Invalid JSON: line %1, column %2: %3")
                              .arg(line)
                              .arg(column)
                              .arg(QString::fromUtf8(problem)));
    }

    void skipSpace() {
        while (m_at != m_end && isJsonSpace(*m_at))
            ++m_at;
    }

    // The depth is the number of lists and objects around this value, 0 for the document itself. A
    // character that can start no value goes to number, which reports it.
    ordered_json value(int depth) {
        skipSpace();
        if (m_at == m_end)
            fail("unexpected end of the text");
        switch (*m_at) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return string();
        case 't':
            return literal("true", true);
        case 'f':
            return literal("false", false);
        case 'n':
            return literal("null", nullptr);
        default:
            return number();
        }
    }

    // Compares the word's own length only: in "truex" the word is consumed and the caller then
    // fails at the x.
    ordered_json literal(std::string_view word, ordered_json value) {
        if (std::size_t(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            fail("unexpected character");
        m_at += word.size();
        return value;
    }

    // Expects m_at on the opening bracket. The check comes before any further recursion, so deeply
    // nested input ends in an exception instead of exhausting the call stack.
    void enter(int depth) {
        if (depth >= kMaxDocumentDepth)
            throw DocumentTooDeepError(QStringLiteral("The document is nested too deeply"));
        ++m_at;
        skipSpace();
    }

    // After a member or element: true for a comma, false for the closing bracket.
    bool next(char close) {
        skipSpace();
        if (m_at != m_end && *m_at == ',') {
            ++m_at;
            return true;
        }
        if (m_at != m_end && *m_at == close) {
            ++m_at;
            return false;
        }
        fail(close == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
    }

    // The builder of the objects at this depth; kept with its capacity from one object to the next.
    JsonObjectBuilder& builderAt(int depth) {
        // Only one object per depth is open at a time, so the depth alone picks a free builder.
        // Lists take up depths too: an object inside two lists asks for depth 2, and the loop
        // creates entries 0 to 2.
        while (m_builders.size() <= std::size_t(depth))
            m_builders.emplace_back();
        return m_builders[std::size_t(depth)];
    }

    ordered_json object(int depth) {
        enter(depth);
        JsonObjectBuilder& object = builderAt(depth);
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
            return object.take();
        }
        // Each comma leads back to the test for a quote, so a trailing comma as in {"a":1,} fails
        // with "expected a member name".
        do {
            skipSpace();
            if (m_at == m_end || *m_at != '"')
                fail("expected a member name");
            std::string key = text();
            skipSpace();
            if (m_at == m_end || *m_at != ':')
                fail("expected ':'");
            ++m_at;
            object.set(std::move(key), value(depth + 1));
        } while (next('}'));
        // The next object at this depth relies on take leaving the builder empty. After an
        // exception it stays filled, but the reader serves a single document and is then gone.
        return object.take();
    }

    ordered_json array(int depth) {
        enter(depth);
        ordered_json list = ordered_json::array();
        if (m_at != m_end && *m_at == ']') {
            ++m_at;
            return list;
        }
        while (m_elements.size() <= std::size_t(depth))
            m_elements.emplace_back();
        std::vector<ordered_json>& elements = m_elements[std::size_t(depth)];
        // After a comma a value must follow: for [1,] the closing bracket reaches number and fails
        // there.
        do
            elements.push_back(value(depth + 1));
        while (next(']'));
        // Gathered apart and moved over at their final size: one allocation per list.
        list.get_ref<ordered_json::array_t&>().assign(std::make_move_iterator(elements.begin()),
                                                      std::make_move_iterator(elements.end()));
        // The next list at this depth appends to the same vector, so the moved-from values have to
        // go.
        elements.clear();
        return list;
    }

    ordered_json string() { return text(); }

    // A string at m_at (its opening quote), decoded.
    std::string text() {
        // The common case: without an escape the string is one slice of the text. The length is
        // taken up to the closing quote, and the increment then steps past it.
        const char* start = ++m_at;
        skipPlainCharacters();
        if (m_at != m_end && *m_at == '"')
            return std::string(start, std::size_t(m_at++ - start));
        std::string out(start, std::size_t(m_at - start));
        for (;;) {
            if (m_at == m_end)
                fail("unterminated string");
            // m_at is at a byte that stopped skipPlainCharacters, so once quote and control
            // character are ruled out it must be a backslash. For ab\tcd, out starts as ab, the
            // escape adds a tab and the run below adds cd.
            const char c = *m_at;
            if (c == '"') {
                ++m_at;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in a string");
            // An escape: what follows it up to the next one is taken in one piece.
            if (++m_at == m_end)
                fail("unterminated string");
            switch (*m_at++) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                appendEscapedCodePoint(out);
                break;
            default:
                // Steps back so that the reported column is that of the unknown letter and not of
                // the byte after it.
                --m_at;
                fail("invalid escape");
            }
            const char* run = m_at;
            skipPlainCharacters();
            out.append(run, std::size_t(m_at - run));
        }
    }

    // Up to the next quote, backslash or control character.
    void skipPlainCharacters() {
        while (m_at != m_end && *m_at != '"' && *m_at != '\\' && static_cast<unsigned char>(*m_at) >= 0x20)
            ++m_at;
    }

    // Reads exactly four digits, highest first, making room for 4 bits each time: 00e9 gives 0xE9.
    // On a bad digit m_at still points at it, so the message does too.
    unsigned hex4() {
        if (m_end - m_at < 4)
            fail("invalid \\u escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i, ++m_at) {
            const char c = *m_at;
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= unsigned(c - 'A' + 10);
            else
                fail("invalid \\u escape");
        }
        return value;
    }

    void appendEscapedCodePoint(std::string& out) {
        unsigned code = hex4();
        // A low half cannot come first, and a high half needs a low one right behind it. A lone
        // half has no valid UTF-8 form and would break the guarantee that the values hold valid
        // UTF-8.
        if (code >= 0xDC00 && code <= 0xDFFF)
            fail("unpaired surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                fail("unpaired surrogate");
            m_at += 2;
            const unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF)
                fail("unpaired surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        char encoded[4];
        out.append(encoded, putUtf8(encoded, code));
    }

    // Returns its argument unchanged when no digit is there, which is how number notices a missing
    // part.
    const char* digits(const char* at) const {
        while (at != m_end && *at >= '0' && *at <= '9')
            ++at;
        return at;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?: an integer when it has neither fraction nor
    // exponent and fits 64 bits (unsigned without a sign), a double otherwise.
    ordered_json number() {
        // m_at stays here until the syntax has been checked, so a syntax error is reported at the
        // start of the number.
        const char* start = m_at;
        const char* at = start;
        if (at != m_end && *at == '-')
            ++at;
        const char* intEnd = digits(at);
        // The test for no digits must come first: at may then be the end of the text, which must
        // not be read.
        if (intEnd == at || (*at == '0' && intEnd - at > 1))
            fail(intEnd == at ? "unexpected character" : "leading zero in a number");
        at = intEnd;
        bool integral = true;
        if (at != m_end && *at == '.') {
            const char* fractionEnd = digits(at + 1);
            if (fractionEnd == at + 1)
                fail("expected digits after '.'");
            at = fractionEnd;
            integral = false;
        }
        if (at != m_end && (*at == 'e' || *at == 'E')) {
            const char* exponent = at + 1;
            if (exponent != m_end && (*exponent == '+' || *exponent == '-'))
                ++exponent;
            const char* exponentEnd = digits(exponent);
            if (exponentEnd == exponent)
                fail("expected digits in the exponent");
            at = exponentEnd;
            integral = false;
        }
        m_at = at;
        // 18446744073709551615 still fits the unsigned type; one more fails the conversion and
        // goes on to the double below. -0 becomes the integer 0, while -0.0 stays a double.
        if (integral) {
            if (*start == '-') {
                std::int64_t value = 0;
                if (std::from_chars(start, at, value).ec == std::errc())
                    return value;
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(start, at, value).ec == std::errc())
                    return value;
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, at, value);
        // from_chars reports the same error for too large and too small and leaves value
        // untouched, so the text has to decide: 1e400 fails, while -1e-400 becomes -0.0.
        if (error == std::errc::result_out_of_range) {
            if (overflows(start, at))
                fail("number overflow");
            return *start == '-' ? -0.0 : 0.0;
        }
        if (error != std::errc() || end != at)
            fail("invalid number");
        return value;
    }

    // Whether a number that no double holds is too large (rather than too close to zero).
    static bool overflows(const char* start, const char* end) {
        std::int64_t magnitude = 0; // decimal exponent of the first significant digit, plus one
        bool seenSignificant = false;
        bool fraction = false;
        const char* at = start;
        for (; at != end && *at != 'e' && *at != 'E'; ++at) {
            if (*at == '.') {
                fraction = true;
            } else if (*at >= '0' && *at <= '9') {
                if (*at != '0')
                    seenSignificant = true;
                // Digits before the point raise the magnitude from the first non-zero one on, and
                // zeros right after the point lower it: 120 gives 3, 0.001 gives -2.
                if (!fraction && seenSignificant)
                    ++magnitude;
                else if (fraction && !seenSignificant)
                    --magnitude;
            }
        }
        std::int64_t exponent = 0;
        if (at != end) {
            ++at;
            const bool negative = *at == '-';
            if (*at == '-' || *at == '+')
                ++at;
            // Stopping at this bound keeps the sum far from overflow: below 10^9 one more digit is
            // added, so it ends below 10^10.
            for (; at != end && exponent < 1'000'000'000; ++at)
                exponent = exponent * 10 + (*at - '0');
            if (negative)
                exponent = -exponent;
        }
        // The sign is enough because only numbers outside the range of double get here: 12e400
        // gives 2 + 400, too large, and 0.001e-400 gives -2 - 400, too close to zero.
        return magnitude + exponent > 0;
    }

    const char* m_begin;
    const char* m_at;
    const char* m_end;
    // Per depth, reused for every object and list there; a deque keeps them in place as it grows.
    std::deque<JsonObjectBuilder> m_builders;
    std::deque<std::vector<ordered_json>> m_elements;
};

} // namespace

ordered_json parseBoundedJson(std::string_view text) {
    // The parser takes a NUL byte for the end of the input; it is no JSON character anywhere.
    if (text.find('\0') != std::string_view::npos)
        throw FormatError(QStringLiteral("Invalid JSON: a NUL byte in the text"));
    // The reader copies plain string bytes without decoding them, so this check is what keeps
    // invalid UTF-8 out of the values.
    if (!QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8())
        throw FormatError(QStringLiteral("Invalid JSON: the text is not UTF-8"));
    return JsonReader(text).document();
}

// A repeated name takes the new value but keeps its first place: a, b, a gives a, then b, with the
// second value of a. An empty m_positions means that the members are still few enough to scan.
void JsonObjectBuilder::set(std::string key, ordered_json value) {
    if (m_positions.empty()) {
        for (auto& member : m_members) {
            if (member.first == key) {
                member.second = std::move(value);
                return;
            }
        }
        // The new member counts as well: with 15 present this is the 16th, so the index receives
        // positions 0 to 14 and then 15 for the new one. Positions, unlike addresses, stay right
        // while m_members grows.
        if (m_members.size() + 1 >= kIndexFrom) {
            for (std::size_t i = 0; i < m_members.size(); ++i)
                m_positions.emplace(m_members[i].first, i);
            m_positions.emplace(key, m_members.size());
        }
    } else {
        const auto [at, added] = m_positions.emplace(key, m_members.size());
        if (!added) {
            m_members[at->second].second = std::move(value);
            return;
        }
    }
    m_members.emplace_back(std::move(key), std::move(value));
}

// Appends straight to the object's storage, because inserting by key would scan all earlier
// members each time. That is only correct since set has already made the names unique.
ordered_json JsonObjectBuilder::take() {
    ordered_json object = ordered_json::object();
    auto& members = object.get_ref<ordered_json::object_t&>();
    members.reserve(m_members.size());
    for (auto& [key, value] : m_members)
        members.emplace_back(std::move(key), std::move(value));
    // Both keep their room for the next object; clearing an empty index would still sweep its buckets.
    m_members.clear();
    if (!m_positions.empty())
        m_positions.clear();
    return object;
}

// Large objects get an index on their first lookup, kept under the object's address and holding
// pointers to its values. The objects must therefore stay in place and unchanged for as long as
// this lookup is used on them.
const ordered_json* MemberLookup::find(const ordered_json* object, std::string_view key) {
    if (object == nullptr || !object->is_object())
        return nullptr;
    const auto& members = object->get_ref<const ordered_json::object_t&>();
    if (members.size() < kIndexFrom) {
        for (const auto& member : members) {
            if (member.first == key)
                return &member.second;
        }
        return nullptr;
    }
    auto [index, made] = m_indexes.try_emplace(object);
    if (made) {
        // The first of equal names, as find on the object would give.
        for (const auto& member : members)
            index->second.try_emplace(member.first, &member.second);
    }
    const auto found = index->second.find(key);
    return found == index->second.end() ? nullptr : found->second;
}

// Scans on each call and remembers nothing, unlike MemberLookup::find. Calls can be nested:
// memberOf(memberOf(root, "a"), "b") is null when a is missing or is no object.
const ordered_json* memberOf(const ordered_json* object, const char* key) {
    if (object == nullptr || !object->is_object())
        return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

// Takes the result of a lookup as it comes. Numbers and other types are not converted but give the
// fallback; an empty string is a string and is returned.
QString stringOr(const ordered_json* value, const QString& fallback) {
    return value != nullptr && value->is_string() ? fromJsonString(value->get<std::string>()) : fallback;
}

} // namespace orvella
