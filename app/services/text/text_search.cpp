/*
 * Finds literal, case-blind matches of a query and paints them onto styled runs. The search
 * functions pass a callback to scanMatches, which reports match starts from left to right until
 * the callback returns false, so listing, counting and picking the nth match share one rule for
 * what matches. The scan compares single UTF-16 units through a fold table, while a query holding
 * surrogates goes to Qt's own search. Marking then walks the runs and the sorted matches side by
 * side.
 */
#include "services/text/text_search.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <memory>

namespace orvella {

namespace {

// Simple case folding of every UTF-16 unit; surrogate units map to themselves.
const std::array<char16_t, 0x10000>& foldTable() {
    // Built once, at the first search, and kept on the heap: 65,536 units of two bytes are 128
    // KiB. C++ makes this initialisation safe when several threads search first at the same time.
    static const std::unique_ptr<std::array<char16_t, 0x10000>> table = [] {
        auto t = std::make_unique<std::array<char16_t, 0x10000>>();
        // The counter is wider than a unit because a char16_t would wrap from 0xFFFF to 0 and the
        // loop would never end.
        for (char32_t c = 0; c < 0x10000; ++c)
            (*t)[c] = QChar::isSurrogate(c) ? char16_t(c) : char16_t(QChar::toCaseFolded(c));
        return t;
    }();
    return *table;
}

// Calls `found(start)` for each match, left to right, until it returns false.
template <typename Found> void scanMatches(QStringView text, QStringView query, Found&& found) {
    const qsizetype m = query.size();
    if (m == 0 || m > text.size())
        return;
    const bool pairs = std::any_of(query.begin(), query.end(), [](QChar c) { return c.isSurrogate(); });
    if (pairs) {
        // Folding of characters beyond the BMP needs whole pairs.
        for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(query, at + m, Qt::CaseInsensitive))
            if (!found(at))
                return;
        return;
    }
    const std::array<char16_t, 0x10000>& fold = foldTable();
    std::vector<char16_t> q(m);
    for (qsizetype k = 0; k < m; ++k)
        q[k] = fold[query[k].unicode()];
    const char16_t* t = text.utf16();
    // The last start at which the whole query still fits: 10 units of text and a query of 3 give
    // 7.
    const qsizetype last = text.size() - m;
    qsizetype next = 0; // matches do not overlap: the earliest start of the next one
    // Returns false only when `found` asks to stop; a mismatch returns true so that the scan goes
    // on. With "aa" in "aaaa", the match at 0 sets `next` to 2, so 1 is passed over and 2 matches.
    const auto tryAt = [&](qsizetype at) {
        if (at < next)
            return true;
        for (qsizetype k = 0; k < m; ++k)
            if (fold[t[at + k]] != q[k])
                return true;
        next = at + m;
        return found(at);
    };

    qsizetype i = 0;
#if defined(__SSE2__)
    // Candidates are the units that fold to the query's first one (usually two or three); eight
    // positions are compared against them at a time.
    char16_t firsts[4];
    // Reaches 5 when a fifth unit folds to the same value. That one is not stored, and the plain
    // loop below then searches the whole text.
    int firstCount = 0;
    for (char32_t u = 0; u < 0x10000 && firstCount <= 4; ++u)
        if (fold[u] == q[0] && firstCount++ < 4)
            firsts[firstCount - 1] = char16_t(u);
    if (firstCount <= 4) {
        __m128i wanted[4];
        for (int k = 0; k < 4; ++k)
            wanted[k] = _mm_set1_epi16(static_cast<short>(firsts[k < firstCount ? k : 0]));
        // All eight positions must be valid starts, so tryAt never reads past the text. With
        // `last` at 17, blocks begin at 0 and 8, and 16 and 17 are left to the plain loop.
        for (; i + 8 <= last + 1; i += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            __m128i hits = _mm_cmpeq_epi16(units, wanted[0]);
            for (int k = 1; k < firstCount; ++k)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, wanted[k]));
            // The mask has one bit per byte, so a hit at unit 3 sets bits 6 and 7. The lowest is
            // 6, which gives position i + 3; bit 7 is cleared in the body and bit 6 by the loop's
            // step.
            for (int mask = _mm_movemask_epi8(hits); mask != 0; mask &= mask - 1) {
                const int bit = __builtin_ctz(mask);
                mask &= ~(1 << (bit + 1)); // each unit sets two bits
                if (!tryAt(i + bit / 2))
                    return;
            }
        }
    }
#endif
    // Takes the tail the blocks left, or everything when they did not run.
    for (; i <= last; ++i)
        if (fold[t[i]] == q[0] && !tryAt(i))
            return;
}

} // namespace

std::vector<TextMatch> findMatches(QStringView text, QStringView query) {
    std::vector<TextMatch> matches;
    scanMatches(text, query, [&](qsizetype at) {
        matches.push_back({at, query.size()});
        return true;
    });
    return matches;
}

LargeVector<qsizetype> findMatchStarts(QStringView text, QStringView query) {
    LargeVector<qsizetype> starts;
    scanMatches(text, query, [&](qsizetype at) {
        starts.push_back(at);
        return true;
    });
    return starts;
}

LargeVector<qsizetype> findMatchStarts(const PackedText& text, QStringView query) {
    // Read a window at a time, each reaching a query's length past its own part so that a match across
    // the edge is found whole. A window starts no earlier than the end of the last match, as matches
    // do not overlap.
    constexpr qsizetype window = qsizetype(1) << 20;
    LargeVector<qsizetype> starts;
    const qsizetype m = query.size();
    if (m == 0)
        return starts;
    qsizetype next = 0;
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype start = std::max(from, next);
        // The extra m - 1 units let a match that starts on the window's last unit fit whole.
        const QString part = text.mid(start, window + m - 1);
        scanMatches(part, query, [&](qsizetype at) {
            if (at >= window)
                return false;
            starts.push_back(start + at);
            // Kept as an offset in the whole text. With a query of 3, a match at 1048575 ends at
            // 1048578, so the next window starts there and not at 1048576.
            next = start + at + m;
            return true;
        });
        from = start + window;
    }
    return starts;
}

qsizetype countMatches(QStringView text, QStringView query) {
    qsizetype count = 0;
    scanMatches(text, query, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

qsizetype nthMatchStart(QStringView text, QStringView query, qsizetype n) {
    if (n < 0)
        return -1;
    qsizetype start = -1;
    qsizetype index = 0;
    scanMatches(text, query, [&](qsizetype at) {
        // For n = 2, matches 0 and 1 are passed over and the scan stops at the third. With fewer
        // matches `start` stays -1.
        if (index++ < n)
            return true;
        start = at;
        return false;
    });
    return start;
}

// Needs the matches sorted and not overlapping, because `m` only moves forward. Runs "ab" and "cd"
// with a match at 1 of length 2 become "a", "b", "c", "d", with "b" and "c" marked.
StyledRuns markMatches(const StyledRuns& runs, const std::vector<TextMatch>& matches,
                       std::optional<qsizetype> activeIndex) {
    if (matches.empty())
        return runs;
    StyledRuns marked;
    std::size_t m = 0;
    qsizetype runStart = 0;
    for (const StyledRun& run : runs) {
        const qsizetype runEnd = runStart + run.text.size();
        qsizetype pos = runStart;
        while (pos < runEnd) {
            // Passing the matches that end at or before `pos` first leaves every piece at least
            // one character long, so the inner loop always advances.
            while (m < matches.size() && matches[m].start + matches[m].length <= pos)
                ++m;
            const bool inside = m < matches.size() && matches[m].start <= pos;
            qsizetype pieceEnd = runEnd;
            if (inside)
                pieceEnd = std::min(runEnd, matches[m].start + matches[m].length);
            else if (m < matches.size())
                pieceEnd = std::min(runEnd, matches[m].start);
            StyledRun piece{run.text.sliced(pos - runStart, pieceEnd - pos), run.style};
            if (inside) {
                // `m` stays the same while a match continues into the next run, so all pieces of
                // the active match get the active colour.
                const bool active = activeIndex && *activeIndex == static_cast<qsizetype>(m);
                piece.style.foreground = QColor(Qt::black);
                piece.style.background = active ? activeMatchMarkColour : matchMarkColour;
            }
            marked.push_back(std::move(piece));
            pos = pieceEnd;
        }
        runStart = runEnd;
    }
    return marked;
}

StyledRuns markInlineSpans(const StyledRuns& runs, QStringView query, std::optional<qsizetype> activeIndex) {
    if (query.isEmpty())
        return runs;
    return markMatches(runs, findMatches(joinedText(runs), query), activeIndex);
}

} // namespace orvella
