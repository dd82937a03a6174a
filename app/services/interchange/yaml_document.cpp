/*
 * Drives libyaml one event at a time and assembles an ordered_json value on an explicit stack of
 * open containers instead of by recursion. A start event pushes a container, an end event pops it,
 * and a finished value goes to the container now on top, as its pending key, a member or an
 * element, or becomes the root when none is open. Finished anchored nodes are kept by name
 * together with their cost, so an alias can be charged against the shared node and byte budgets
 * before its copy is made. Failures surface as FormatError, except that exhausted memory raises
 * std::bad_alloc.
 */
#include "services/interchange/yaml_document.h"

#include "models/document_json.h"
#include "models/errors.h"
#include "models/json_text.h"

#include <yaml.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvella {

using nlohmann::ordered_json;

namespace {

// Aliases let a small text stand for a huge tree; beyond these budgets (on top of what the text itself
// could spell out) a document is refused instead of expanded.
constexpr std::int64_t kExtraNodes = 2'000'000;
constexpr std::int64_t kExtraScalarBytes = 64 * 1024 * 1024;

// libyaml expands the "!!" shorthand to this prefix by default, so "!!int" arrives as the prefix
// followed by "int".
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// Empty text is refused, so a lone "-" or "+" does not pass for a number. The base is 8, 10 or 16;
// the range test in the second branch covers only bases up to 10.
bool isDigits(std::string_view text, int base) {
    if (text.empty())
        return false;
    for (char c : text) {
        const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                   : c >= '0' && c < static_cast<char>('0' + base);
        if (!ok)
            return false;
    }
    return true;
}

// Reads decimal with an optional sign, or unsigned octal and hexadecimal: "0o17" gives 15, "0x1F"
// gives 31, and "010" is decimal 10. A sign and a base prefix do not combine: "-0x1F" takes the
// sign branch and then fails on the "x". Non-negative values are stored unsigned, which leaves
// room up to 2^64 - 1.
std::optional<ordered_json> integerOf(std::string_view text) {
    int base = 10;
    std::string_view digits = text;
    bool negative = false;
    // More than two characters are required so that a bare "0x" is not taken for a prefix with no
    // digits; it falls through and fails the decimal check.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'o' || text[1] == 'x')) {
        base = text[1] == 'o' ? 8 : 16;
        digits.remove_prefix(2);
    } else if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        digits.remove_prefix(1);
    }
    if (!isDigits(digits, base))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt; // out of range: kept as written
    if (!negative)
        return ordered_json(magnitude);
    // The negative range reaches one further than the positive one: a magnitude of 2^63 is still
    // allowed and becomes INT64_MIN.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1)
        return std::nullopt;
    // Negating while still unsigned wraps instead of overflowing, so 2^63 converts without a
    // signed negation that could not be represented.
    return ordered_json(static_cast<std::int64_t>(0 - magnitude));
}

// [-+]? ( \.[0-9]+ | [0-9]+ ( \.[0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool isCoreFloat(std::string_view text) {
    // The index moves past each part of the grammar in turn, and the text matches only if it ends
    // at the last character. "5.", ".5" and "1e3" pass; ".", "1e" and ".inf" do not.
    std::size_t i = 0;
    // Returns the first position after a run of digits; getting the start position back means
    // there were none.
    auto digitsFrom = [&](std::size_t from) {
        std::size_t j = from;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            ++j;
        return j;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i < text.size() && text[i] == '.') {
        const std::size_t end = digitsFrom(i + 1);
        if (end == i + 1)
            return false;
        i = end;
    } else {
        const std::size_t end = digitsFrom(i);
        if (end == i)
            return false;
        i = end;
        if (i < text.size() && text[i] == '.')
            i = digitsFrom(i + 1);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        const std::size_t end = digitsFrom(i);
        if (end == i)
            return false;
        i = end;
    }
    return i == text.size();
}

// A plain scalar by the core schema; what it cannot hold (infinities, huge integers) stays text.
ordered_json coreScalar(std::string_view text) {
    if (text == "null" || text == "Null" || text == "NULL" || text == "~" || text.empty())
        return nullptr;
    if (text == "true" || text == "True" || text == "TRUE")
        return true;
    if (text == "false" || text == "False" || text == "FALSE")
        return false;
    // Integers are tried before floats because the float grammar also accepts bare digits; in the
    // other order "12" would become 12.0.
    if (auto integer = integerOf(text))
        return *integer;
    if (isCoreFloat(text)) {
        bool ok = false;
        // Locale-independent, unlike strtod once the application has set the user's locale.
        const double value = QByteArray(text.data(), qsizetype(text.size())).toDouble(&ok);
        // A number too large for a double, such as "1e999", fails this test and stays text.
        if (ok && std::isfinite(value))
            return value;
    }
    return std::string(text);
}

// Key text of a scalar: a plain, untagged null reads as the empty key.
std::string keyText(std::string_view text, bool plainUntagged) {
    if (plainUntagged && (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL"))
        return {};
    return std::string(text);
}

// 1-based line and column of a byte offset, for errors that libyaml reports by offset only.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t line =
        std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
    const std::size_t column =
        lineStart == std::string_view::npos || offset == 0 ? offset : offset - lineStart - 1;
    return {line + 1, column + 1};
}

// Expects 1-based positions; callers holding libyaml marks, which are 0-based, add one first.
[[noreturn]] void failAt(std::size_t line, std::size_t column, const QString& problem) {
    throw FormatError(
        QStringLiteral("Invalid YAML: error at line %1, column %2: %3").arg(line).arg(column).arg(problem));
}

// libyaml's parser over the text, handing out one event at a time.
class EventSource {
public:
    // libyaml keeps a pointer to the text and does not copy it, so the caller's buffer must
    // outlive this object.
    explicit EventSource(std::string_view text) : m_text(text) {
        if (yaml_parser_initialize(&m_parser) == 0)
            throw std::bad_alloc();
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
    }
    ~EventSource() {
        if (m_holding)
            yaml_event_delete(&m_event);
        yaml_parser_delete(&m_parser);
    }
    // The parser owns heap buffers and, once given a string input, holds a pointer to itself, so a
    // copied object would free the same memory twice and read through the wrong parser.
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    // The returned event and the strings it points to live only until the following call, which
    // frees them; whatever must last longer has to be copied out.
    const yaml_event_t& next() {
        if (m_holding)
            yaml_event_delete(&m_event);
        // The flag is cleared on failure too, so the destructor does not delete an event that was
        // not produced.
        m_holding = yaml_parser_parse(&m_parser, &m_event) != 0;
        if (!m_holding)
            fail();
        return m_event;
    }

    // Uses the start of the event last returned by next(), so it is meaningful only while that
    // event is held.
    [[noreturn]] void failAtEvent(const QString& problem) const {
        failAt(m_event.start_mark.line + 1, m_event.start_mark.column + 1, problem);
    }

private:
    // Running out of memory is reported as such and not as bad YAML. Reader errors, such as
    // invalid UTF-8, carry just a byte offset, which is turned into a line and column; other
    // errors bring a mark.
    [[noreturn]] void fail() const {
        if (m_parser.error == YAML_MEMORY_ERROR)
            throw std::bad_alloc();
        QString problem =
            QString::fromUtf8(m_parser.problem != nullptr ? m_parser.problem : "malformed text");
        if (m_parser.context != nullptr)
            problem += u' ' + QString::fromUtf8(m_parser.context);
        if (m_parser.error == YAML_READER_ERROR) {
            const auto [line, column] = lineAndColumn(m_text, m_parser.problem_offset);
            failAt(line, column, problem);
        }
        failAt(m_parser.problem_mark.line + 1, m_parser.problem_mark.column + 1, problem);
    }

    std::string_view m_text;
    yaml_parser_t m_parser{};
    yaml_event_t m_event{};
    bool m_holding = false;
};

// A node kept under its anchor, with what it costs to repeat it.
struct Anchored {
    ordered_json value;
    // Filled for scalars only; a container leaves it empty, and an alias to one used as a key is
    // written as compact JSON instead.
    std::string key; // the node as a mapping key
    std::int64_t nodes = 0;
    std::int64_t bytes = 0;
    // Zero for a scalar or an empty container, 1 for a list of scalars, 2 for "[[1]]".
    int height = 0; // levels below the node
};

// Builds the JSON value straight from the parser's events: no intermediate tree.
class EventReader {
public:
    // Budgets grow with the text, so a long document without aliases is not refused for its
    // length: 10 bytes of text allow 2,000,010 nodes.
    explicit EventReader(std::string_view text)
        : m_events(text), m_nodesLeft(kExtraNodes + static_cast<std::int64_t>(text.size())),
          m_bytesLeft(kExtraScalarBytes + static_cast<std::int64_t>(text.size())) {}

    // Can be called once, as the root is moved out. Text with no document reaches the stream end
    // with the root untouched and gives null.
    ordered_json read() {
        for (;;) {
            const yaml_event_t& event = m_events.next();
            switch (event.type) {
            case YAML_MAPPING_START_EVENT:
                open(true, event.data.mapping_start.anchor);
                break;
            case YAML_SEQUENCE_START_EVENT:
                open(false, event.data.sequence_start.anchor);
                break;
            case YAML_MAPPING_END_EVENT:
            case YAML_SEQUENCE_END_EVENT:
                close();
                break;
            case YAML_SCALAR_EVENT:
                scalar(event);
                break;
            case YAML_ALIAS_EVENT:
                alias(event);
                break;
            case YAML_DOCUMENT_END_EVENT: // only the first document is read
            case YAML_STREAM_END_EVENT:
                return std::move(m_root);
            default:
                break;
            }
        }
    }

private:
    // One container still being filled. The four counters are snapshots taken when it was opened,
    // from which close() works out what the container cost.
    struct Open {
        bool isObject = false;
        JsonObjectBuilder object;
        ordered_json array;
        std::optional<std::string> key; // read, waiting for its value
        std::string anchor;
        std::int64_t nodesLeft = 0;
        std::int64_t bytesLeft = 0;
        std::int64_t keptNodes = 0;
        std::int64_t keptBytes = 0;
        int height = 0;
    };

    // True when the next finished node must become a key: the innermost container is a mapping
    // with no key waiting. close() relies on calling this after the pop, so that it asks about the
    // parent.
    bool atKey() const { return !m_open.empty() && m_open.back().isObject && !m_open.back().key; }

    void countNode(int depth) {
        // An anchor may even contain an alias of itself: depth and budget end every such walk.
        if (depth >= kMaxDocumentDepth)
            throw FormatError(QStringLiteral("The YAML document is nested too deeply"));
        if (--m_nodesLeft < 0)
            throw FormatError(QStringLiteral("The YAML document expands too far"));
    }

    void countBytes(std::int64_t bytes) {
        m_bytesLeft -= bytes;
        if (m_bytesLeft < 0)
            throw FormatError(QStringLiteral("The YAML document expands too far"));
    }

    // A repeated or kept copy of an anchored node costs what the node did.
    void countCopy(std::int64_t nodes, std::int64_t bytes) {
        m_nodesLeft -= nodes;
        if (m_nodesLeft < 0)
            throw FormatError(QStringLiteral("The YAML document expands too far"));
        countBytes(bytes);
    }

    void open(bool isObject, const yaml_char_t* anchor) {
        countNode(int(m_open.size()));
        Open& opened = m_open.emplace_back();
        opened.isObject = isObject;
        if (!isObject)
            opened.array = ordered_json::array();
        if (anchor != nullptr)
            opened.anchor = reinterpret_cast<const char*>(anchor);
        // countNode() has already charged this container, so one is added back to include it in
        // its own cost.
        opened.nodesLeft = m_nodesLeft + 1;
        opened.bytesLeft = m_bytesLeft;
        opened.keptNodes = m_keptNodes;
        opened.keptBytes = m_keptBytes;
    }

    // Example with 100 nodes left and "&a [&b [1, 2]]": a saves 100, b saves 99, and the scalars
    // leave 96. Closing b finds 99 - 96 = 3 nodes, charges 3 for the kept copy and leaves 93.
    // Closing a finds 100 - 93 - 3 = 4, which is a, b, 1 and 2.
    void close() {
        Open closed = std::move(m_open.back());
        m_open.pop_back();
        ordered_json value = closed.isObject ? closed.object.take() : std::move(closed.array);
        if (!closed.anchor.empty()) {
            // What the node holds, without the copies kept for anchors inside it.
            const std::int64_t nodes = closed.nodesLeft - m_nodesLeft - (m_keptNodes - closed.keptNodes);
            const std::int64_t bytes = closed.bytesLeft - m_bytesLeft - (m_keptBytes - closed.keptBytes);
            // The copy kept for aliases counts too, so that anchors nested in anchors cannot multiply
            // the memory of a long list without a single alias.
            countCopy(nodes, bytes);
            m_keptNodes += nodes;
            m_keptBytes += bytes;
            // The anchor is registered only once its node is complete, so an alias inside that
            // node finds an earlier anchor of the same name or none. A reused name replaces the
            // old entry; values already copied from it do not change.
            m_anchors[closed.anchor] = Anchored{value, {}, nodes, bytes, closed.height};
        }
        if (atKey())
            m_open.back().key = compactJsonBytes(value);
        else
            add(std::move(value), closed.height);
    }

    void scalar(const yaml_event_t& event) {
        const auto& data = event.data.scalar;
        const std::string_view text(reinterpret_cast<const char*>(data.value), data.length);
        const std::string_view tag = data.tag != nullptr ? reinterpret_cast<const char*>(data.tag) : "";
        // Quoting matters for empty and null-like text: "a:" gives null, while an empty pair of
        // quotes gives empty text.
        const bool plainUntagged = data.tag == nullptr && data.style == YAML_PLAIN_SCALAR_STYLE;
        // An explicit core tag other than str resolves as a plain scalar does.
        const bool resolve = plainUntagged || (tag.substr(0, kCoreTagPrefix.size()) == kCoreTagPrefix &&
                                               tag.substr(kCoreTagPrefix.size()) != "str");
        const std::string_view anchor =
            data.anchor != nullptr ? reinterpret_cast<const char*>(data.anchor) : std::string_view();
        // Keys keep their spelling and are not typed, but an anchor on one stores both forms,
        // since an alias may later stand in either place: "&k 1: *k" yields the key "1" with the
        // integer 1 as its value.
        if (atKey()) {
            m_open.back().key = keyText(text, plainUntagged);
            if (!anchor.empty())
                m_anchors[std::string(anchor)] =
                    Anchored{resolve ? coreScalar(text) : ordered_json(std::string(text)), *m_open.back().key,
                             1, std::int64_t(text.size()), 0};
            return;
        }
        countNode(int(m_open.size()));
        countBytes(std::int64_t(text.size()));
        ordered_json value = resolve ? coreScalar(text) : ordered_json(std::string(text));
        if (!anchor.empty())
            m_anchors[std::string(anchor)] =
                Anchored{value, keyText(text, plainUntagged), 1, std::int64_t(text.size()), 0};
        add(std::move(value), 0);
    }

    void alias(const yaml_event_t& event) {
        const auto found = m_anchors.find(reinterpret_cast<const char*>(event.data.alias.anchor));
        if (found == m_anchors.end())
            m_events.failAtEvent(QStringLiteral("the referenced anchor is not defined"));
        const Anchored& anchored = found->second;
        if (atKey()) {
            m_open.back().key =
                anchored.value.is_structured() ? compactJsonBytes(anchored.value) : anchored.key;
            return;
        }
        // The copy brings its own levels, so its deepest node would lie at the current depth plus
        // its height; that sum must pass the same limit as nodes read directly.
        if (int(m_open.size()) + anchored.height >= kMaxDocumentDepth)
            throw FormatError(QStringLiteral("The YAML document is nested too deeply"));
        // Charged before the value is copied, so an expansion beyond the budget is refused without
        // first taking the memory.
        countCopy(anchored.nodes, anchored.bytes);
        add(anchored.value, anchored.height);
    }

    // Takes finished values only. For a mapping, a key must already be waiting, which callers
    // ensure by checking atKey() first.
    void add(ordered_json value, int height) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return;
        }
        Open& parent = m_open.back();
        // Heights travel upwards as children are added, so a container's height is final by the
        // time it closes.
        parent.height = std::max(parent.height, height + 1);
        if (parent.isObject) {
            parent.object.set(std::move(*parent.key), std::move(value));
            // Clearing the key makes atKey() true again, so the next node is read as a key.
            parent.key.reset();
        } else {
            parent.array.get_ref<ordered_json::array_t&>().push_back(std::move(value));
        }
    }

    EventSource m_events;
    std::vector<Open> m_open;
    std::unordered_map<std::string, Anchored> m_anchors;
    ordered_json m_root;
    std::int64_t m_nodesLeft;
    std::int64_t m_bytesLeft;
    // These totals only grow over the whole document. close() subtracts the growth since a
    // container opened, because copies kept for inner anchors are not part of what repeating the
    // container costs.
    std::int64_t m_keptNodes = 0; // spent on the copies kept for anchors
    std::int64_t m_keptBytes = 0;
};

} // namespace

// Each call builds its own reader, so anchors and budgets do not carry over from one text to the
// next.
ordered_json readYamlDocument(std::string_view text) {
    // Not a YAML character; the scanner would take it for the end of the stream.
    if (text.find('\0') != std::string_view::npos)
        throw FormatError(QStringLiteral("Invalid YAML: a NUL byte in the text"));
    return EventReader(text).read();
}

} // namespace orvella
