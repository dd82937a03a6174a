#pragma once

#include "services/text/huge_pages.h"
#include "services/text/packed_text.h"
#include "services/text/styled_text.h"

#include <QColor>
#include <QStringView>

#include <optional>
#include <vector>

namespace orvella {

// Search marks: black text on yellow, the active match on orange.
inline const QColor matchMarkColour{0xFF, 0xE0, 0x66};
inline const QColor activeMatchMarkColour{0xFF, 0x96, 0x32};

struct TextMatch {
    qsizetype start = 0;
    qsizetype length = 0;

    bool operator==(const TextMatch&) const = default;
};

// Every non-overlapping occurrence of `query` in `text`, left to right, taken literally and
// ignoring letter case (simple folding of single characters). None for an empty query.
std::vector<TextMatch> findMatches(QStringView text, QStringView query);

// Where the findMatches start, for texts with very many of them (every match is as long as the query).
LargeVector<qsizetype> findMatchStarts(QStringView text, QStringView query);
LargeVector<qsizetype> findMatchStarts(const PackedText& text, QStringView query);

// 0 for an empty query, else the number of findMatches.
qsizetype countMatches(QStringView text, QStringView query);

// Where match n (0-based) starts; -1 for an empty query, a negative n or too few matches.
qsizetype nthMatchStart(QStringView text, QStringView query, qsizetype n);

// Marks the matches (ranges of the runs' joined text) on the runs, splitting runs at match edges so
// that a match spanning several runs is marked whole. The match at `activeIndex` (an index into
// `matches`) is orange, the others yellow; marked text is black.
StyledRuns markMatches(const StyledRuns& runs, const std::vector<TextMatch>& matches,
                       std::optional<qsizetype> activeIndex);

// markMatches with the matches of `query` in the runs' joined text; the runs unchanged for an empty query.
StyledRuns markInlineSpans(const StyledRuns& runs, QStringView query, std::optional<qsizetype> activeIndex);

} // namespace orvella
