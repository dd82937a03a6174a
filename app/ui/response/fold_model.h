#pragma once

#include "services/text/huge_pages.h"

#include <QString>
#include <QStringView>

#include <unordered_map>
#include <vector>

namespace orvella {

// The lines of a text, the blocks found from indentation alone, and which of them are folded.
// A block starts at a non-blank line followed by a more indented one and ends at the first later
// line indented no deeper than its start; that closing line is part of the fold. Lines are kept as
// offsets into the one text, so a large body is not copied line by line.
class FoldModel {
public:
    // Splits at every "\n" (a "\r" stays at the end of its line), finds the blocks and unfolds all.
    void setText(const QString& text);

    const QString& text() const { return m_text; }
    int lineCount() const { return static_cast<int>(m_indent.size()); }
    QStringView line(int index) const;
    qsizetype lineStart(int index) const { return m_starts[index]; }
    qsizetype lineLength(int index) const { return m_starts[index + 1] - 1 - m_starts[index]; }
    // The line holding a character offset of the text.
    int lineAt(qsizetype offset) const;

    // Leading U+0020 characters of the line.
    int indent(int index) const { return m_indent[index]; }
    // For a block start, the line that closes it (lineCount() when it runs to the end); else -1.
    int closeLine(int index) const { return m_close[index]; }
    bool isBlockStart(int index) const { return m_close[index] >= 0; }
    bool hasBlocks() const { return m_hasBlocks; }

    bool isFolded(int index) const { return m_collapsed[index] && m_close[index] >= 0; }
    void toggle(int index);
    void collapseAll();
    void expandAll();
    // Opens every fold that hides the line (its closing line included); whether any was opened.
    bool reveal(int index);

    // The lines shown, in order: the lines of folded blocks and their closing lines are left out.
    int visibleCount() const { return m_anyFolded ? static_cast<int>(m_visible.size()) : lineCount(); }
    int visibleLine(int row) const { return m_anyFolded ? m_visible[row] : row; }
    // Position of the line among the visible ones, or -1 when it is hidden.
    int visibleIndexOf(int index) const;

    // Lines directly inside the block (two spaces deeper) that do not start with "}" or "]".
    int countItems(int index) const;
    // The closing line without surrounding white space; empty when the block runs to the end.
    QStringView closingText(int index) const;
    // Whether the line, trailing white space removed, ends with "[".
    bool opensList(int index) const;

private:
    void rebuildVisible();

    QString m_text;
    LargeVector<qsizetype> m_starts; // one per line, then text size + 1
    LargeVector<int> m_indent;
    LargeVector<int> m_close;
    LargeVector<unsigned char> m_collapsed;
    LargeVector<int> m_visible; // only while some block is folded
    bool m_anyFolded = false;
    bool m_hasBlocks = false;
    mutable std::unordered_map<int, int> m_itemCounts;
};

} // namespace orvella
