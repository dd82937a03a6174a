#include "ui/text/fold_model.h"

#include <algorithm>
#include <cstring>

namespace orvella {

namespace {

// Lines per remembered start: a start is found from the nearest one by adding at most 15 lengths.
constexpr int kGroup = 16;
// A length byte this large stands for a line listed among the long lines.
constexpr std::uint8_t kLongLine = 255;
// A span byte this large stands for a block listed among the long blocks.
constexpr std::uint8_t kLongSpan = 255;
// Blocks of more lines than this have their items counted while the text is read: counting them when
// first folded would read every line of, say, a whole response's top-level list.
constexpr int kCountedBlockLines = 1024;

// Whether a line two blanks deeper than a block's start is one of its items, by the first character
// after its blanks that is no white space (none: 0). Closing lines are not.
bool isItem(char16_t first) {
    return first != u'}' && first != u']';
}

char16_t unitOf(QChar c) {
    return c.unicode();
}

char16_t unitOf(QLatin1Char c) {
    return c.unicode();
}

// The first line feed of the piece at or after `from`; -1 when there is none.
qsizetype newlineIn(QStringView piece, qsizetype from) {
    return piece.indexOf(u'\n', from);
}

qsizetype newlineIn(QLatin1StringView piece, qsizetype from) {
    const void* hit = std::memchr(piece.data() + from, '\n', std::size_t(piece.size() - from));
    return hit ? static_cast<const char*>(hit) - piece.data() : -1;
}

} // namespace

void FoldModel::setText(const PackedText& text) {
    m_text = text;
    m_itemCounts.clear();
    m_lengths.clear();
    m_groupStarts.clear();
    m_longLines.clear();
    m_blockLines.clear();
    m_blockSpans.clear();
    m_longBlocks.clear();
    m_folded.clear();
    // Room for a line per character: untouched capacity costs no memory, and growing a list of
    // tens of millions of lines would hold it twice for a moment. Blocks are fewer.
    const std::size_t mostLines = static_cast<std::size_t>(m_text.size()) + 1;
    m_lengths.reserve(mostLines);
    m_groupStarts.reserve(mostLines / kGroup + 1);
    m_blockLines.reserve(mostLines / 48 + 1);
    m_blockSpans.reserve(mostLines / 48 + 1);

    // One pass: a line is judged a block start once the next line's indentation is known.
    struct Open {
        std::size_t block;
        int indent;
        int items = 0; // as countItems counts them
    };
    std::vector<Open> open;
    int previousIndent = 0;
    bool previousBlank = true;
    // The line being read: where it starts, its leading blanks so far, and whether all of it so far is
    // white space.
    qsizetype start = 0;
    int spaces = 0;
    bool leading = true;
    bool blank = true;
    char16_t first = 0; // the first character after the leading blanks that is no white space
    const auto closeBlock = [&](const Open& block, int close) {
        const int line = m_blockLines[block.block];
        const int span = close - line;
        m_blockSpans[block.block] = std::uint8_t(std::min<int>(span, kLongSpan));
        if (span >= kLongSpan)
            m_longBlocks.push_back({block.block, close});
        if (span > kCountedBlockLines)
            m_itemCounts.emplace(line, block.items);
    };
    const auto endLine = [&](qsizetype end) {
        const int i = lineCount();
        const qsizetype length = end - start;
        if (i > 0 && previousIndent < spaces && !previousBlank) {
            open.push_back({m_blockLines.size(), previousIndent});
            m_blockLines.push_back(i - 1);
            m_blockSpans.push_back(0);
        }
        while (!open.empty() && open.back().indent >= spaces) {
            closeBlock(open.back(), i);
            open.pop_back();
        }
        // Indents rise along the open blocks; the line is an item of the one two blanks less indented.
        for (auto parent = open.rbegin(); parent != open.rend() && parent->indent >= spaces - 2; ++parent) {
            if (parent->indent == spaces - 2 && isItem(first))
                ++parent->items;
        }
        if (i % kGroup == 0)
            m_groupStarts.push_back(start);
        if (length < kLongLine) {
            m_lengths.push_back(static_cast<std::uint8_t>(length));
        } else {
            m_lengths.push_back(kLongLine);
            m_longLines.push_back({i, length});
        }
        previousIndent = spaces;
        previousBlank = blank;
        start = end + 1;
        spaces = 0;
        leading = true;
        blank = true;
        first = 0;
    };
    m_text.forEachPiece(0, m_text.size(), [&](auto piece, qsizetype pieceStart) {
        for (qsizetype i = 0; i < piece.size();) {
            const qsizetype newline = newlineIn(piece, i);
            const qsizetype end = newline < 0 ? piece.size() : newline;
            for (; leading && i < end; ++i) {
                if (unitOf(piece[i]) != u' ') {
                    leading = false;
                    break;
                }
                ++spaces;
            }
            for (; blank && i < end; ++i) {
                blank = QChar::isSpace(unitOf(piece[i]));
                if (!blank)
                    first = unitOf(piece[i]);
            }
            if (newline < 0)
                break;
            endLine(pieceStart + newline);
            i = newline + 1;
        }
    });
    endLine(m_text.size());
    for (const Open& block : open)
        closeBlock(block, lineCount());
    // Inner blocks close first.
    std::sort(m_longBlocks.begin(), m_longBlocks.end(),
              [](const LongBlock& a, const LongBlock& b) { return a.block < b.block; });
    rebuildVisible();
}

qsizetype FoldModel::lineLength(int index) const {
    const std::uint8_t length = m_lengths[index];
    if (length < kLongLine)
        return length;
    const auto it = std::lower_bound(m_longLines.begin(), m_longLines.end(), index,
                                     [](const LongLine& l, int line) { return l.line < line; });
    return it->length;
}

qsizetype FoldModel::lineStart(int index) const {
    const int first = index / kGroup * kGroup;
    qsizetype at = m_groupStarts[index / kGroup];
    for (int i = first; i < index; ++i)
        at += lineLength(i) + 1;
    return at;
}

int FoldModel::lineAt(qsizetype offset) const {
    const auto group = std::upper_bound(m_groupStarts.begin(), m_groupStarts.end(), offset);
    const int first = std::max(0, static_cast<int>(group - m_groupStarts.begin()) - 1);
    int line = first * kGroup;
    const int last = std::min(lineCount(), line + kGroup) - 1;
    qsizetype at = m_groupStarts[first];
    while (line < last) {
        const qsizetype next = at + lineLength(line) + 1;
        if (next > offset)
            break;
        at = next;
        ++line;
    }
    return line;
}

int FoldModel::indent(int index) const {
    return int(m_text.runOf(u' ', lineStart(index), lineLength(index)));
}

int FoldModel::closeLine(int index) const {
    const auto it = std::lower_bound(m_blockLines.begin(), m_blockLines.end(), index);
    return it != m_blockLines.end() && *it == index ? closeOf(std::size_t(it - m_blockLines.begin())) : -1;
}

int FoldModel::closeOf(std::size_t k) const {
    if (m_blockSpans[k] < kLongSpan)
        return m_blockLines[k] + m_blockSpans[k];
    return std::lower_bound(m_longBlocks.begin(), m_longBlocks.end(), k,
                            [](const LongBlock& b, std::size_t block) { return b.block < block; })
        ->close;
}

bool FoldModel::isFolded(int index) const {
    return std::binary_search(m_folded.begin(), m_folded.end(), index);
}

void FoldModel::toggle(int index) {
    if (!isBlockStart(index))
        return;
    const auto it = std::lower_bound(m_folded.begin(), m_folded.end(), index);
    if (it != m_folded.end() && *it == index)
        m_folded.erase(it);
    else
        m_folded.insert(it, index);
    rebuildVisible();
}

void FoldModel::collapseAll() {
    m_folded = m_blockLines;
    rebuildVisible();
}

void FoldModel::expandAll() {
    m_folded.clear();
    rebuildVisible();
}

bool FoldModel::reveal(int index) {
    // Folded lines and blocks are both in line order, so one walk finds every close.
    std::size_t block = 0;
    std::vector<int> kept;
    kept.reserve(m_folded.size());
    for (const int line : m_folded) {
        if (line < index) {
            while (m_blockLines[block] < line)
                ++block;
            if (closeOf(block) >= index)
                continue;
        }
        kept.push_back(line);
    }
    if (kept.size() == m_folded.size())
        return false;
    m_folded = std::move(kept);
    rebuildVisible();
    return true;
}

int FoldModel::visibleLine(int row) const {
    // The rows before a run are its first line less the lines hidden earlier.
    const auto after = std::upper_bound(m_hidden.begin(), m_hidden.end(), row, [](int r, const HiddenRun& run) {
        return r < run.first - run.hiddenBefore;
    });
    if (after == m_hidden.begin())
        return row;
    const HiddenRun& run = *(after - 1);
    return row + run.hiddenBefore + (run.end - run.first);
}

int FoldModel::visibleIndexOf(int index) const {
    const auto after = std::upper_bound(m_hidden.begin(), m_hidden.end(), index,
                                        [](int line, const HiddenRun& run) { return line < run.first; });
    if (after == m_hidden.begin())
        return index;
    const HiddenRun& run = *(after - 1);
    if (index < run.end)
        return -1;
    return index - run.hiddenBefore - (run.end - run.first);
}

int FoldModel::countItems(int index) const {
    const auto cached = m_itemCounts.find(index);
    if (cached != m_itemCounts.end())
        return cached->second;
    int items = 0;
    const int end = std::min(closeLine(index), lineCount());
    const int depth = indent(index) + 2;
    qsizetype at = lineStart(index) + lineLength(index) + 1;
    for (int i = index + 1; i < end; ++i) {
        const qsizetype length = lineLength(i);
        const qsizetype spaces = m_text.runOf(u' ', at, length);
        qsizetype first = at + spaces;
        at += length + 1;
        if (spaces != depth)
            continue;
        while (first < at - 1 && QChar::isSpace(m_text.at(first)))
            ++first;
        if (isItem(first == at - 1 ? 0 : m_text.at(first)))
            ++items;
    }
    m_itemCounts.emplace(index, items);
    return items;
}

QString FoldModel::closingText(int index) const {
    const int close = closeLine(index);
    if (close < 0 || close >= lineCount())
        return {};
    return line(close).trimmed();
}

bool FoldModel::opensList(int index) const {
    const qsizetype start = lineStart(index);
    qsizetype end = start + lineLength(index);
    while (end > start && QChar::isSpace(m_text.at(end - 1)))
        --end;
    return end > start && m_text.at(end - 1) == u'[';
}

void FoldModel::rebuildVisible() {
    m_hidden.clear();
    m_hiddenLines = 0;
    int shownFrom = 0; // the first line after the last run
    std::size_t block = 0;
    for (const int line : m_folded) {
        if (line < shownFrom)
            continue; // inside a folded block
        while (m_blockLines[block] < line)
            ++block;
        const int end = std::clamp(closeOf(block) + 1, line + 1, lineCount());
        if (end > line + 1) {
            m_hidden.push_back({line + 1, end, m_hiddenLines});
            m_hiddenLines += end - line - 1;
        }
        shownFrom = end;
    }
}

} // namespace orvella
