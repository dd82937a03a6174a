#include "services/text/json_reindenter.h"

#include "models/utf8_text.h"
#include "services/text/counted_blanks.h"
#include "services/text/format_limit.h"
#include "services/text/hex_digit.h"
#include "services/text/huge_pages.h"
#include "services/text/json_escape.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace orvella {

namespace {

bool isHighSurrogate(char16_t c) {
    return (c & 0xFC00) == 0xD800;
}
bool isLowSurrogate(char16_t c) {
    return (c & 0xFC00) == 0xDC00;
}
template <typename C> bool isJsonSpace(C c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
template <typename C> bool isDigit(C c) {
    return c >= '0' && c <= '9';
}

// What differs between text read and written as UTF-16 and as UTF-8: the code unit C, its string
// types, which units a string copies as they are (plain) and how the output's size is bounded.
template <typename C> struct Units;

template <> struct Units<char16_t> {
    using Text = QString;
    using View = QStringView;
    static const char16_t* units(View text) { return text.utf16(); }
    static qsizetype outputLimit(View input) { return formattedSizeLimit(input.size()); }
    // The output is bounded as it is written.
    static bool withinLimit(View, View, qsizetype) { return true; }
    // Any UTF-16 is read; lone surrogates are written as escapes.
    static bool isEncoded(const char16_t*, const char16_t*) { return true; }
    // No quote, backslash, control character or surrogate.
    static bool isPlain(char16_t c) { return c != u'"' && c != u'\\' && c >= 0x20 && (c & 0xF800) != 0xD800; }
#ifdef __SSE2__
    static int notPlainMask(__m128i v);
#endif
};

template <> struct Units<char> {
    using Text = QByteArray;
    using View = QByteArrayView;
    static const char* units(View text) { return text.data(); }
    // The bound is on UTF-16 units, as for the same text in UTF-16. Each character written comes from
    // input bytes of its own, at least as many as it takes bytes beyond its units: an output over this
    // many bytes has more units than the bound; one within it is checked by withinLimit.
    static qsizetype outputLimit(View input) { return formattedSizeLimit(input.size()) + input.size(); }
    // `countedBlanks`: blanks the output has as counts, whose bytes are no characters.
    static bool withinLimit(View input, View output, qsizetype countedBlanks) {
        // Counting is needed only where bytes exceed what any text of that input may take in units.
        return output.size() + countedBlanks <= formattedSizeLimit(input.size() / 3) ||
               utf16Length(output) + countedBlanks <= formattedSizeLimit(utf16Length(input));
    }
    // No quote, backslash or control character: the bytes of other characters are copied whole.
    static bool isPlain(char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; }
    // Whether the content of a string is UTF-8: no stray or missing continuation byte, overlong form,
    // surrogate or code point beyond U+10FFFF. Only strings can hold bytes from 0x80 on: anywhere else
    // they are not JSON, so checking strings as they end checks the whole text in the same pass.
    static bool isEncoded(const char* from, const char* to) {
        auto at = reinterpret_cast<const unsigned char*>(from);
        const auto end = reinterpret_cast<const unsigned char*>(to);
        while (at < end) {
#ifdef __SSE2__
            // Straight to the next byte from 0x80 on, 16 bytes at a time.
            if (end - at >= 16) {
                const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
                if (mask == 0) {
                    at += 16;
                    continue;
                }
                at += __builtin_ctz(unsigned(mask));
            }
#endif
            const int length = validUtf8Length(at, end);
            if (length == 0)
                return false;
            at += length;
        }
        return true;
    }
#ifdef __SSE2__
    static int notPlainMask(__m128i v);
#endif
};

template <typename C> using TextOf = typename Units<C>::Text;
template <typename C> using ViewOf = typename Units<C>::View;

#ifdef __SSE2__
// One bit pair per character of `v` that is not plain.
int Units<char16_t>::notPlainMask(__m128i v) {
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    const __m128i aboveControl = _mm_set1_epi16(short(0xFFE0));
    const __m128i surrogateBits = _mm_set1_epi16(short(0xF800));
    const __m128i surrogate = _mm_set1_epi16(short(0xD800));
    const __m128i zero = _mm_setzero_si128();
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(v, aboveControl), zero),
                                  _mm_cmpeq_epi16(_mm_and_si128(v, surrogateBits), surrogate)));
    return _mm_movemask_epi8(special);
}

// One bit per byte of `v` that is not plain.
int Units<char>::notPlainMask(__m128i v) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    return _mm_movemask_epi8(special);
}
#endif

struct OutputTooLarge {};
// Writing blanks as counts, the output left the input it mirrored; what it wrote so far is not counted.
struct MirrorLeft {};

// Bodies from this size on (in characters) have the pages of their output faulted in ahead of the writer
// by helper threads: below it the faults cost a few milliseconds in all, no more than starting and
// joining the helpers, and the distance they run ahead would exceed the result.
constexpr qsizetype kPrefaultFrom = qsizetype(2) << 20;

// A line feed and 1024 blanks: the start of every line.
template <typename C>
constexpr auto kIndent = [] {
    std::array<C, 1025> run{};
    run.fill(' ');
    run[0] = '\n';
    return run;
}();
constexpr qsizetype kShortIndent = 32;

// Append-only buffer of code units; growth beyond the bound throws OutputTooLarge. Given a mirror (the
// input), it writes nothing for as long as what is written equals the mirror's start, and copies that
// start into a buffer of its own only once they differ: a text already written as the output would be
// costs no second copy. With `countBlanks`, the blanks that start a line are written as their count
// (counted_blanks.h); leaving the mirror then throws MirrorLeft.
template <typename C> class Output {
public:
    Output(qsizetype reserve, qsizetype limit, bool prefault, ViewOf<C> mirror = {}, bool countBlanks = false)
        : m_limit(limit), m_reserve(reserve), m_prefaultWanted(prefault), m_mirror(Units<C>::units(mirror)),
          m_mirrorSize(mirror.size()), m_mirroring(!mirror.isEmpty()), m_countBlanks(countBlanks) {
        if (!m_mirroring)
            grow(std::min(reserve, limit), prefault);
    }

    qsizetype size() const { return m_size; }
    // The blanks written as counts.
    qsizetype countedBlanks() const { return m_countedBlanks; }
    ViewOf<C> view(qsizetype from, qsizetype length) const {
        return {(m_mirroring ? m_mirror : m_data) + from, length};
    }
    // Whether all that was written is the mirror, whole.
    bool sameAsMirror() const { return m_mirroring && m_size == m_mirrorSize; }
    // Text that would outgrow the bound is written up to it before OutputTooLarge is thrown.
    void cutAtLimit() { m_cutAtLimit = true; }

    void put(C c) {
        if (m_mirroring && mirrored(&c, 1))
            return;
        ensure(1);
        m_data[m_size++] = c;
    }
    // One character that is no surrogate, or a pair, decoded from an escape or read alone.
    void putCharacter(char16_t c) {
        if constexpr (std::is_same_v<C, char16_t>) {
            put(c);
        } else if (c < 0x80) {
            put(char(c));
        } else {
            char encoded[3];
            put(encoded, putUtf8(encoded, c) - encoded);
        }
    }
    void putPair(char16_t high, char16_t low) {
        if constexpr (std::is_same_v<C, char16_t>) {
            const char16_t pair[2] = {high, low};
            put(pair, 2);
        } else {
            char encoded[4];
            put(encoded, putUtf8(encoded, QChar::surrogateToUcs4(high, low)) - encoded);
        }
    }
    void put(const C* text, qsizetype length) {
        if (m_mirroring && mirrored(text, length))
            return;
        if (m_cutAtLimit && m_size + length > m_limit) [[unlikely]] {
            // A long string or number fills the output to the brim.
            const qsizetype fits = m_limit - m_size;
            ensure(fits);
            std::memcpy(m_data + m_size, text, bytes(fits));
            m_size += fits;
            throw OutputTooLarge{};
        }
        ensure(length);
        std::memcpy(m_data + m_size, text, bytes(length));
        m_size += length;
    }
    void putAscii(const char* text) {
        const auto length = qsizetype(std::strlen(text));
        if (m_mirroring) {
            C units[16];
            const qsizetype n = std::min<qsizetype>(length, 16);
            for (qsizetype i = 0; i < n; ++i)
                units[i] = C(text[i]);
            if (n == length && mirrored(units, n))
                return;
            diverge();
        }
        ensure(length);
        for (qsizetype i = 0; i < length; ++i)
            m_data[m_size + i] = C(text[i]);
        m_size += length;
    }
    // A line feed and two blanks per level, copied in bulk from a prepared run: a fixed-size copy where
    // the buffer has room for it, as most lines are shallow.
    void newline(qsizetype depth) {
        const qsizetype length = 1 + 2 * depth;
        if (m_mirroring) {
            if (m_size + length <= m_mirrorSize && m_mirror[m_size] == '\n' &&
                std::all_of(m_mirror + m_size + 1, m_mirror + m_size + length,
                            [](C c) { return c == ' '; })) {
                m_size += length;
                return;
            }
            diverge();
        }
        if (m_countBlanks) {
            putCountedBlanks(length - 1);
            return;
        }
        ensure(length);
        C* const at = m_data + m_size;
        const bool roomForShort = m_capacity - m_size >= kShortIndent;
        m_size += length;
        if (length <= kShortIndent && roomForShort) {
            std::memcpy(at, kIndent<C>.data(), bytes(kShortIndent));
            return;
        }
        const qsizetype copied = std::min(length, qsizetype(kIndent<C>.size()));
        std::memcpy(at, kIndent<C>.data(), bytes(copied));
        std::fill_n(at + copied, length - copied, C(' '));
    }
    void putUnicodeEscape(char16_t c) {
        static constexpr char hex[] = "0123456789abcdef";
        const C escape[6] = {
            C('\\'),        C('u'), C(hex[(c >> 12) & 0xF]), C(hex[(c >> 8) & 0xF]), C(hex[(c >> 4) & 0xF]),
            C(hex[c & 0xF])};
        put(escape, 6);
    }
    // Copies the run of plain units from `pos` and returns where it ends. Strings are most of a body,
    // so 16 bytes of units are stored and tested at once where the processor and the room allow; what
    // is stored past the run is overwritten next.
    qsizetype putPlainRun(const C* in, qsizetype pos, qsizetype end) {
        if (m_mirroring) {
            qsizetype stop = pos;
            while (stop < end && Units<C>::isPlain(in[stop]))
                ++stop;
            // Reading where it writes, the run is the mirror's own.
            if (in + pos == m_mirror + m_size && m_size + (stop - pos) <= m_mirrorSize)
                m_size += stop - pos;
            else
                put(in + pos, stop - pos);
            return stop;
        }
#ifdef __SSE2__
        constexpr qsizetype lanes = 16 / sizeof(C);
        while (end - pos >= lanes && m_capacity - m_size >= lanes) {
            ensure(0); // lets a long run report its progress too
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + pos));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_data + m_size), v);
            if (const int mask = Units<C>::notPlainMask(v)) {
                const qsizetype plain = __builtin_ctz(unsigned(mask)) / qsizetype(sizeof(C));
                m_size += plain;
                return pos + plain;
            }
            pos += lanes;
            m_size += lanes;
        }
#endif
        const qsizetype from = pos;
        while (pos < end && Units<C>::isPlain(in[pos]))
            ++pos;
        put(in + from, pos - from);
        return pos;
    }
    // The unused capacity is never touched or given back, so it costs address space only. Nothing
    // when all was the mirror (see sameAsMirror).
    TextOf<C> take() {
        if (m_mirroring && m_size != m_mirrorSize)
            diverge();
        finishPrefault();
        m_buffer.truncate(m_size);
        return std::move(m_buffer);
    }

private:
    static size_t bytes(qsizetype units) {
        return size_t(units) * sizeof(C);
    }

    // A line feed and the count of the blanks after it. The bound is kept on the text with its blanks.
    void putCountedBlanks(qsizetype blanks) {
        C line[1 + kMaxBlankCountBytes];
        line[0] = C('\n');
        char count[kMaxBlankCountBytes];
        const qsizetype countBytes = putBlankCount(count, blanks) - count;
        std::copy(count, count + countBytes, line + 1);
        m_hiddenUnits += blanks - countBytes;
        if (m_size + 1 + countBytes + m_hiddenUnits > m_limit)
            throw OutputTooLarge{};
        m_countedBlanks += blanks;
        put(line, 1 + countBytes);
    }

    // Whether the text continues the mirror; if so it counts as written. Else the buffer takes over.
    bool mirrored(const C* text, qsizetype length) {
        if (m_size + length <= m_mirrorSize && std::memcmp(m_mirror + m_size, text, bytes(length)) == 0) {
            m_size += length;
            return true;
        }
        diverge();
        return false;
    }
    void diverge() {
        if (m_countBlanks)
            throw MirrorLeft{};
        m_mirroring = false;
        const qsizetype written = m_size;
        m_size = 0;
        grow(std::max(std::min(m_reserve, m_limit), written), m_prefaultWanted);
        std::memcpy(m_data, m_mirror, bytes(written));
        m_size = written;
    }
    // `m_mark` is the capacity, or nearer while helpers wait for the writer's progress.
    void ensure(qsizetype extra) {
        if (m_size + extra > m_mark) [[unlikely]]
            pastMark(extra);
    }
    void pastMark(qsizetype extra) {
        if (m_size + extra > m_capacity)
            grow(extra, m_prefault != nullptr);
        if (m_prefault)
            m_prefault->advance(bytes(m_size));
        setMark();
    }
    void setMark() {
        m_mark = m_prefault
                     ? std::min(m_capacity, m_size + qsizetype(PrefaultAhead::progressStep / sizeof(C)))
                     : m_capacity;
    }
    void grow(qsizetype extra, bool prefault) {
        const qsizetype needed = m_size + extra;
        if (needed + m_hiddenUnits > m_limit)
            throw OutputTooLarge{};
        const qsizetype capacity = std::max(needed, std::min(m_capacity * 2, m_limit));
        // The block may move: no helper may touch it meanwhile.
        finishPrefault();
        m_buffer.resize(capacity);
        m_data = reinterpret_cast<C*>(m_buffer.data());
        m_capacity = capacity;
        adviseHugePages(m_data, bytes(capacity));
        if (prefault)
            m_prefault = PrefaultAhead::start(m_data, bytes(capacity), bytes(m_size));
        setMark();
    }
    // The units written and the string's terminator are kept.
    void finishPrefault() {
        if (m_prefault) {
            m_prefault->finish(bytes(m_size + 1));
            m_prefault.reset();
        }
    }

    TextOf<C> m_buffer;
    C* m_data = nullptr;
    qsizetype m_limit;
    qsizetype m_reserve;
    bool m_prefaultWanted;
    const C* m_mirror;
    qsizetype m_mirrorSize;
    bool m_mirroring;
    bool m_countBlanks;
    qsizetype m_countedBlanks = 0;
    qsizetype m_hiddenUnits = 0; // counted blanks less the bytes of their counts
    bool m_cutAtLimit = false;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    qsizetype m_mark = 0;
    std::unique_ptr<PrefaultAhead> m_prefault; // declared last: its helpers stop before the buffer goes
};

// The single-pass validating writer.
template <typename C> class Reindenter {
public:
    // `mirrored`: nothing is written while the output is the input itself (see sameAsInput).
    Reindenter(ViewOf<C> input, qsizetype outputLimit, bool mirrored = false, bool countBlanks = false)
        : m_in(Units<C>::units(input)), m_end(input.size()),
          m_out(3 * input.size() + 4096, outputLimit, std::min(input.size(), outputLimit) >= kPrefaultFrom,
                mirrored ? input : ViewOf<C>(), countBlanks) {}

    void cutAtLimit() { m_out.cutAtLimit(); }

    bool run();
    bool sameAsInput() const { return m_out.sameAsMirror(); }
    // All that was written, the mirror's start while nothing had to be copied.
    ViewOf<C> written() const { return m_out.view(0, m_out.size()); }
    qsizetype countedBlanks() const { return m_out.countedBlanks(); }
    TextOf<C> take() { return m_out.take(); }

private:
    enum class Kind : std::uint8_t { Object, Array };
    enum class Next { Value, AfterValue, Fail };

    void skipSpace() {
        qsizetype pos = m_pos;
        while (pos < m_end && isJsonSpace(m_in[pos]))
            ++pos;
        m_pos = pos;
    }
    Next value();
    Next afterValue();
    Next member(bool first);
    bool string();
    bool number();
    bool literal(const char* word);
    void putDecoded(char16_t c, char16_t& pendingHigh);

    const C* m_in;
    qsizetype m_end;
    qsizetype m_pos = 0;
    Output<C> m_out;
    std::vector<Kind> m_stack;
    qsizetype m_depth = 0;
};

template <typename C> bool Reindenter<C>::run() {
    Next next = Next::Value;
    while (next != Next::Fail) {
        if (next == Next::Value) {
            next = value();
            continue;
        }
        if (m_stack.empty()) {
            skipSpace();
            return m_pos == m_end;
        }
        next = afterValue();
    }
    return false;
}

template <typename C> typename Reindenter<C>::Next Reindenter<C>::value() {
    skipSpace();
    if (m_pos >= m_end)
        return Next::Fail;
    const C c = m_in[m_pos];
    switch (c) {
    case '{':
    case '[': {
        const bool object = c == '{';
        const C close = object ? '}' : ']';
        ++m_pos;
        skipSpace();
        if (m_pos < m_end && m_in[m_pos] == close) {
            ++m_pos;
            m_out.put(c);
            m_out.put(close);
            return Next::AfterValue;
        }
        m_out.put(c);
        m_stack.push_back(object ? Kind::Object : Kind::Array);
        ++m_depth;
        if (object)
            return member(true);
        m_out.newline(m_depth);
        return Next::Value;
    }
    case '"':
        return string() ? Next::AfterValue : Next::Fail;
    case 't':
        return literal("true") ? Next::AfterValue : Next::Fail;
    case 'f':
        return literal("false") ? Next::AfterValue : Next::Fail;
    case 'n':
        return literal("null") ? Next::AfterValue : Next::Fail;
    default:
        return number() ? Next::AfterValue : Next::Fail;
    }
}

template <typename C> typename Reindenter<C>::Next Reindenter<C>::afterValue() {
    skipSpace();
    if (m_pos >= m_end)
        return Next::Fail;
    const C c = m_in[m_pos];
    const bool object = m_stack.back() == Kind::Object;
    if (c == ',') {
        ++m_pos;
        if (object) {
            skipSpace();
            return member(false);
        }
        m_out.put(',');
        m_out.newline(m_depth);
        return Next::Value;
    }
    if (c == (object ? '}' : ']')) {
        ++m_pos;
        m_stack.pop_back();
        --m_depth;
        m_out.newline(m_depth);
        m_out.put(c);
        return Next::AfterValue;
    }
    return Next::Fail;
}

template <typename C> typename Reindenter<C>::Next Reindenter<C>::member(bool first) {
    if (m_pos >= m_end || m_in[m_pos] != '"')
        return Next::Fail;
    if (!first)
        m_out.put(',');
    m_out.newline(m_depth);
    if (!string())
        return Next::Fail;
    skipSpace();
    if (m_pos >= m_end || m_in[m_pos] != ':')
        return Next::Fail;
    ++m_pos;
    skipSpace();
    m_out.put(':');
    m_out.put(' ');
    return Next::Value;
}

template <typename C> bool Reindenter<C>::string() {
    const qsizetype start = ++m_pos; // past the opening quote
    m_out.put('"');
    char16_t pendingHigh = 0;
    while (true) {
        if (pendingHigh == 0)
            m_pos = m_out.putPlainRun(m_in, m_pos, m_end);
        if (m_pos >= m_end)
            return false;
        const C unit = m_in[m_pos];
        if (unit == '"') {
            if (!Units<C>::isEncoded(m_in + start, m_in + m_pos))
                return false;
            ++m_pos;
            if (pendingHigh)
                m_out.putUnicodeEscape(pendingHigh);
            m_out.put('"');
            return true;
        }
        if (std::make_unsigned_t<C>(unit) < 0x20)
            return false;
        if (Units<C>::isPlain(unit)) {
            // Follows a high surrogate from an escape, which stays unpaired; the run is copied next.
            m_out.putUnicodeEscape(pendingHigh);
            pendingHigh = 0;
            continue;
        }
        char16_t c = char16_t(unit); // a backslash, or a lone surrogate (UTF-16 only)
        if (unit == '\\') {
            if (m_pos + 1 >= m_end)
                return false;
            switch (m_in[m_pos + 1]) {
            case '"':
                c = u'"';
                break;
            case '\\':
                c = u'\\';
                break;
            case '/':
                c = u'/';
                break;
            case 'b':
                c = u'\b';
                break;
            case 'f':
                c = u'\f';
                break;
            case 'n':
                c = u'\n';
                break;
            case 'r':
                c = u'\r';
                break;
            case 't':
                c = u'\t';
                break;
            case 'u': {
                if (m_pos + 5 >= m_end)
                    return false;
                int code = 0;
                for (int i = 2; i < 6; ++i) {
                    const int digit = hexDigitValue(m_in[m_pos + i]);
                    if (digit < 0)
                        return false;
                    code = code * 16 + digit;
                }
                c = char16_t(code);
                m_pos += 4;
                break;
            }
            default:
                return false;
            }
            m_pos += 2;
        } else {
            ++m_pos;
        }
        putDecoded(c, pendingHigh);
    }
}

// Writes one decoded UTF-16 unit of a string, pairing surrogates across escapes.
template <typename C> void Reindenter<C>::putDecoded(char16_t c, char16_t& pendingHigh) {
    if (pendingHigh) {
        if (isLowSurrogate(c)) {
            m_out.putPair(pendingHigh, c);
            pendingHigh = 0;
            return;
        }
        m_out.putUnicodeEscape(pendingHigh);
        pendingHigh = 0;
    }
    if (isHighSurrogate(c)) {
        pendingHigh = c;
        return;
    }
    if (const char* escape = jsonShortEscape(c))
        m_out.putAscii(escape);
    else if (c < 0x20 || isLowSurrogate(c))
        m_out.putUnicodeEscape(c);
    else
        m_out.putCharacter(c);
}

// Numbers are validated by the JSON grammar and copied exactly as written. The scan runs on a local
// position: written back to the member on every digit it is a good part of the whole pass.
template <typename C> bool Reindenter<C>::number() {
    const C* const in = m_in;
    const qsizetype end = m_end;
    const qsizetype start = m_pos;
    qsizetype pos = start;
    auto digits = [&] {
        const qsizetype from = pos;
        while (pos < end && isDigit(in[pos]))
            ++pos;
        return pos > from;
    };
    if (pos < end && in[pos] == '-')
        ++pos;
    if (pos >= end || !isDigit(in[pos]))
        return false;
    if (in[pos++] != '0')
        digits();
    if (pos < end && in[pos] == '.') {
        ++pos;
        if (!digits())
            return false;
    }
    if (pos < end && (in[pos] == 'e' || in[pos] == 'E')) {
        ++pos;
        if (pos < end && (in[pos] == '+' || in[pos] == '-'))
            ++pos;
        if (!digits())
            return false;
    }
    m_pos = pos;
    m_out.put(in + start, pos - start);
    return true;
}

template <typename C> bool Reindenter<C>::literal(const char* word) {
    const auto length = qsizetype(std::strlen(word));
    if (m_end - m_pos < length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        if (m_in[m_pos + i] != word[i])
            return false;
    }
    m_out.put(m_in + m_pos, length);
    m_pos += length;
    return true;
}

// reindentJson on either code unit.
template <typename C>
std::optional<TextOf<C>> reindent(ViewOf<C> text, bool* same, bool countBlanks = false) {
    const qsizetype limit = Units<C>::outputLimit(text);
    if (same)
        *same = false;
    try {
        for (bool mirrored = same != nullptr;; mirrored = false) {
            try {
                Reindenter<C> writer(text, limit, mirrored, countBlanks);
                if (!writer.run() || !Units<C>::withinLimit(text, writer.written(), writer.countedBlanks()))
                    return std::nullopt;
                if (writer.sameAsInput()) {
                    *same = true;
                    return TextOf<C>();
                }
                return writer.take();
            } catch (const MirrorLeft&) {
                // Counts cannot follow what the mirror let pass unwritten: the pass starts again without it.
            }
        }
    } catch (const OutputTooLarge&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> reindentJson(QStringView text, bool* same) {
    return reindent<char16_t>(text, same);
}

std::optional<QByteArray> reindentJsonUtf8(QByteArrayView utf8, bool* same, Indentation indentation) {
    // Decoding to UTF-16 drops a byte order mark at the start, so it is no part of the text here either.
    if (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    return reindent<char>(utf8, same, indentation == Indentation::counted);
}

std::optional<QString> reindentJsonStart(QStringView text, qsizetype characters) {
    Reindenter<char16_t> start(text, characters);
    start.cutAtLimit();
    try {
        if (!start.run())
            return std::nullopt;
    } catch (const OutputTooLarge&) {
        // The output is the start of the whole, up to the limit.
    }
    QString written = start.take();
    if (!written.isEmpty() && written.back().isHighSurrogate())
        written.chop(1); // never half a pair
    return written;
}

} // namespace orvella
