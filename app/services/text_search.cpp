/*
 * Searches text for a query without regard to letter case and marks the matches on styled runs.
 * scanMatches drives listing, counting and picking the nth match: it hands each start to a
 * callback and stops when that returns false. It skips ahead by Horspool's method over folded
 * units, or uses Qt's search when the query holds surrogates. The marking functions take match
 * offsets in the runs' joined text and cut the runs to fit.
 */
#include "services/text_search.h"

#include <algorithm>
#include <array>
#include <memory>

namespace orvella {

namespace {

// Simple case folding of every UTF-16 unit; surrogate units map to themselves.
const std::array<char16_t, 0x10000>& foldTable() {
    // Filled by the first search and shared by all later ones, so folding a unit costs one array
    // read.
    static const std::unique_ptr<std::array<char16_t, 0x10000>> table = [] {
        auto t = std::make_unique<std::array<char16_t, 0x10000>>();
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
    // Horspool's search over folded units: the window's last unit decides how far it moves, by
    // a table on its low byte that keeps the smallest safe shift.
    const std::array<char16_t, 0x10000>& fold = foldTable();
    std::vector<char16_t> q(m);
    for (qsizetype k = 0; k < m; ++k)
        q[k] = fold[query[k].unicode()];
    // Units with the same low byte share an entry. Since the smallest shift wins, such a clash can
    // only shorten a move, never jump over a match.
    std::array<qsizetype, 256> shift;
    shift.fill(m);
    // The query's last unit is left out, as its shift would be 0 and the window would stand still.
    // For "abcab" the shifts are 1 for "a", 3 for "b", 2 for "c" and 5 for the rest.
    for (qsizetype k = 0; k + 1 < m; ++k)
        shift[q[k] & 0xFF] = std::min(shift[q[k] & 0xFF], m - 1 - k);
    const char16_t* t = text.utf16();
    const char16_t lastUnit = q[m - 1];
    const qsizetype last = text.size() - m;
    for (qsizetype i = 0; i <= last;) {
        const char16_t c = fold[t[i + m - 1]];
        // The last unit is already known to match here, so only the m - 1 before it are compared.
        // A query of one unit matches at once.
        if (c == lastUnit) {
            qsizetype k = 0;
            while (k < m - 1 && fold[t[i + k]] == q[k])
                ++k;
            if (k == m - 1) {
                if (!found(i))
                    return;
                // Moving by the whole query keeps matches from overlapping.
                i += m;
                continue;
            }
        }
        // Also right after a mismatch further left, since the shift depends only on the window's
        // last unit. Searching "abc" in "abxabc", the first window ends in "x" and moves by 3,
        // straight onto the match.
        i += shift[c & 0xFF];
    }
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
        // The index is compared before it is raised, so n = 0 stops at the first match.
        if (index++ < n)
            return true;
        start = at;
        return false;
    });
    return start;
}

StyledRuns markMatches(const StyledRuns& runs, const std::vector<TextMatch>& matches,
                       std::optional<qsizetype> activeIndex) {
    if (matches.empty())
        return runs;
    StyledRuns marked;
    std::size_t m = 0;
    qsizetype runStart = 0;
    // Offsets run on across runs, so a match can begin in one and end in another. An empty run
    // yields no piece.
    for (const StyledRun& run : runs) {
        const qsizetype runEnd = runStart + run.text.size();
        qsizetype pos = runStart;
        while (pos < runEnd) {
            while (m < matches.size() && matches[m].start + matches[m].length <= pos)
                ++m;
            const bool inside = m < matches.size() && matches[m].start <= pos;
            // A piece ends at the nearest of the run's end, the current match's end or the next
            // match's start, so it has one style throughout.
            qsizetype pieceEnd = runEnd;
            if (inside)
                pieceEnd = std::min(runEnd, matches[m].start + matches[m].length);
            else if (m < matches.size())
                pieceEnd = std::min(runEnd, matches[m].start);
            StyledRun piece{run.text.sliced(pos - runStart, pieceEnd - pos), run.style};
            if (inside) {
                // An index beyond the list equals no `m`, and then no match is shown as active.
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
