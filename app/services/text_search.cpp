#include "services/text_search.h"

#include <algorithm>

namespace orvella {

std::vector<TextMatch> findMatches(QStringView text, QStringView query) {
    std::vector<TextMatch> matches;
    if (query.isEmpty())
        return matches;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        matches.push_back({at, query.size()});
        from = at + query.size();
    }
    return matches;
}

qsizetype countMatches(QStringView text, QStringView query) {
    return static_cast<qsizetype>(findMatches(text, query).size());
}

qsizetype nthMatchStart(QStringView text, QStringView query, qsizetype n) {
    if (query.isEmpty() || n < 0)
        return -1;
    qsizetype from = 0;
    for (qsizetype i = 0;; ++i) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        if (i == n)
            return at;
        from = at + query.size();
    }
}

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
