#pragma once

#include "services/text/packed_text.h"

#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvella {

// The lines of a text, the blocks found from indentation alone, and which of them are folded.
// A block starts at a non-blank line followed by a more indented one and ends at the first later
// line indented no deeper than its start; that closing line is part of the fold. A body of tens of
// megabytes has millions of lines, so what is kept per line is one byte: its length, with the start
// of every 16th line, the blocks and the long lines listed apart.
class FoldModel {
public:
    // Splits at every "\n" (a "\r" stays at the end of its line), finds the blocks and unfolds all.
    void setText(const PackedText& text);

    const PackedText& text() const { return m_text; }
    int lineCount() const { return static_cast<int>(m_lengths.size()); }
    QString line(int index) const { return m_text.mid(lineStart(index), lineLength(index)); }
    qsizetype lineStart(int index) const;
    qsizetype lineLength(int index) const;
    // The line holding a character offset of the text.
    int lineAt(qsizetype offset) const;

    // Leading U+0020 characters of the line.
    int indent(int index) const;
    // For a block start, the line that closes it (lineCount() when it runs to the end); else -1.
    int closeLine(int index) const;
    bool isBlockStart(int index) const { return closeLine(index) >= 0; }
    bool hasBlocks() const { return !m_blockLines.empty(); }

    bool isFolded(int index) const;
    void toggle(int index);
    void collapseAll();
    void expandAll();
    // Opens every fold that hides the line (its closing line included); whether any was opened.
    bool reveal(int index);

    // The lines shown, in order: the lines of folded blocks and their closing lines are left out.
    int visibleCount() const { return lineCount() - m_hiddenLines; }
    int visibleLine(int row) const;
    // Position of the line among the visible ones, or -1 when it is hidden.
    int visibleIndexOf(int index) const;

    // Lines directly inside the block (two spaces deeper) that do not start with "}" or "]".
    int countItems(int index) const;
    // The closing line without surrounding white space; empty when the block runs to the end.
    QString closingText(int index) const;
    // Whether the line, trailing white space removed, ends with "[".
    bool opensList(int index) const;

private:
    struct LongBlock {
        std::size_t block;
        int close;
    };
    struct LongLine {
        int line;
        qsizetype length;
    };
    // Lines [first, end) are hidden; `hiddenBefore` counts the hidden lines of the earlier runs.
    struct HiddenRun {
        int first;
        int end;
        int hiddenBefore;
    };

    // The line that closes block `k` of m_blockLines.
    int closeOf(std::size_t k) const;
    void rebuildVisible();

    PackedText m_text;
    std::vector<std::uint8_t> m_lengths;  // per line; kLongLine and more: see m_longLines
    std::vector<qsizetype> m_groupStarts; // the start of lines 0, 16, 32, ...
    std::vector<LongLine> m_longLines;    // by line
    // The blocks by line: where each starts, and how many lines further it closes (kLongSpan: see
    // m_longBlocks). A deep list of short items has a block every few lines, so each costs five bytes.
    std::vector<int> m_blockLines;
    std::vector<std::uint8_t> m_blockSpans;
    std::vector<LongBlock> m_longBlocks;  // by block
    std::vector<int> m_folded;            // block lines, ascending
    std::vector<HiddenRun> m_hidden;      // ascending
    int m_hiddenLines = 0;
    mutable std::unordered_map<int, int> m_itemCounts;
};

} // namespace orvella
