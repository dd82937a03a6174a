// Response text search. The input is the query, a NUL byte, then the text searched.
#include "fuzz_support.h"

#include "services/text/text_search.h"

#include <algorithm>

using namespace orvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only the first NUL splits: "ab", NUL, "cab" searches "cab" for "ab". Without a NUL the whole
    // input is the query and the text stays empty, as there is no byte after the split to read.
    const std::uint8_t* split = std::find(data, data + size, std::uint8_t(0));
    const QString query = fuzz::textOf(data, static_cast<std::size_t>(split - data));
    const QString text = split == data + size ? QString() : fuzz::textOf(split + 1, data + size - split - 1);

    const std::vector<TextMatch> matches = findMatches(text, query);
    // End of the previous match. A match may start exactly there: after one at 0 of length 2, the
    // next may start at 2 but not at 1.
    qsizetype end = 0;
    for (const TextMatch& match : matches) {
        fuzz::expect(match.start >= end && match.length > 0 && match.start + match.length <= text.size(),
                     "matches are in order, inside the text and do not overlap");
        end = match.start + match.length;
    }
    fuzz::expect(countMatches(text, query) == qsizetype(matches.size()), "the count agrees with the matches");
    const LargeVector<qsizetype> starts = findMatchStarts(QStringView(text), query);
    // Has to hold before the loop below, which indexes the starts by the number of matches.
    fuzz::expect(starts.size() == matches.size(), "as many starts as matches");
    fuzz::expect(findMatchStarts(PackedText(text), query) == starts, "a packed text has the same starts");
    for (std::size_t i = 0; i < matches.size(); ++i)
        fuzz::expect(starts[i] == matches[i].start, "starts agree with the matches");
    if (!matches.empty()) {
        const qsizetype last = qsizetype(matches.size()) - 1;
        fuzz::expect(nthMatchStart(text, query, last) == matches.back().start,
                     "the last match is found by index");
    }
    // Indexes count from 0: with 3 matches, 2 is the last and 3 must give -1. Without matches this
    // asks for index 0.
    fuzz::expect(nthMatchStart(text, query, qsizetype(matches.size())) == -1, "no match past the last");

    // Cutting the text in two lets a match lie across both runs: "abcde" becomes "ab" and "cde",
    // and the query "bc" touches each.
    const StyledRuns runs = {StyledRun{text.left(text.size() / 2), {}},
                             StyledRun{text.mid(text.size() / 2), {}}};
    fuzz::expect(joinedText(markInlineSpans(runs, query, 0)) == text, "marking keeps the text");
    return 0;
}
