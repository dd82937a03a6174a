/*
 * Splits a text into lines, finds foldable blocks from their indentation and tracks which lines
 * remain visible. setText builds parallel arrays indexed by line, and the other methods rely on
 * them until the next setText. Folding changes just the collapsed flags, after which the list of
 * visible lines is rebuilt; while nothing is folded that list stays empty and row numbers equal
 * line numbers.
 */
#include "ui/response/fold_model.h"

#include <algorithm>

namespace orvella {

namespace {

bool isBlank(QStringView line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

void FoldModel::setText(const QString& text) {
    m_text = text;
    m_itemCounts.clear();
    m_starts.clear();
    m_indent.clear();
    m_close.clear();
    // Generous: pretty-printed bodies average a few dozen characters a line, and untouched
    // capacity costs no memory.
    const std::size_t estimate = static_cast<std::size_t>(m_text.size() / 12) + 2;
    m_starts.reserve(estimate);
    m_indent.reserve(estimate);
    m_close.reserve(estimate);
    m_hasBlocks = false;

    // One pass: a line is judged a block start once the next line's indentation is known.
    std::vector<int> open;
    const char16_t* data = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype size = m_text.size();
    qsizetype start = 0;
    while (true) {
        const int i = static_cast<int>(m_indent.size());
        int spaces = 0;
        while (start + spaces < size && data[start + spaces] == u' ')
            ++spaces;
        if (i > 0 && m_indent[i - 1] < spaces &&
            !isBlank(QStringView(m_text).sliced(m_starts[i - 1], start - 1 - m_starts[i - 1]))) {
            open.push_back(i - 1);
            m_hasBlocks = true;
        }
        while (!open.empty() && m_indent[open.back()] >= spaces) {
            m_close[open.back()] = i;
            open.pop_back();
        }
        m_starts.push_back(start);
        m_indent.push_back(spaces);
        m_close.push_back(-1);
        const qsizetype nl = m_text.indexOf(u'\n', start + spaces);
        if (nl < 0)
            break;
        start = nl + 1;
    }
    // Stands in for the start after a final "\n", so lineLength also works for the last line. An
    // empty text gives starts 0 and 1: one line of length 0.
    m_starts.push_back(m_text.size() + 1);
    const int count = lineCount();
    for (int i : open)
        m_close[i] = count;

    m_collapsed.assign(count, 0);
    rebuildVisible();
}

QStringView FoldModel::line(int index) const {
    return QStringView(m_text).sliced(m_starts[index], lineLength(index));
}

int FoldModel::lineAt(qsizetype offset) const {
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end() - 1, offset);
    return std::max(0, static_cast<int>(it - m_starts.begin()) - 1);
}

void FoldModel::toggle(int index) {
    m_collapsed[index] = !m_collapsed[index];
    rebuildVisible();
}

void FoldModel::collapseAll() {
    for (int i = 0; i < lineCount(); ++i)
        if (m_close[i] >= 0)
            m_collapsed[i] = 1;
    rebuildVisible();
}

void FoldModel::expandAll() {
    std::fill(m_collapsed.begin(), m_collapsed.end(), 0);
    rebuildVisible();
}

bool FoldModel::reveal(int index) {
    bool opened = false;
    for (int j = 0; j < index; ++j) {
        if (m_collapsed[j] && m_close[j] >= index) {
            m_collapsed[j] = 0;
            opened = true;
        }
    }
    if (opened)
        rebuildVisible();
    return opened;
}

int FoldModel::visibleIndexOf(int index) const {
    if (!m_anyFolded)
        return index;
    const auto it = std::lower_bound(m_visible.begin(), m_visible.end(), index);
    if (it == m_visible.end() || *it != index)
        return -1;
    return static_cast<int>(it - m_visible.begin());
}

// Counted once per block and cached until setText, since folding does not alter indentation. With
// "a": 1 and "b": { at the right depth, a deeper "c" and the "}" closing "b", the result is 2.
int FoldModel::countItems(int index) const {
    const auto cached = m_itemCounts.find(index);
    if (cached != m_itemCounts.end())
        return cached->second;
    int items = 0;
    const int end = std::min(m_close[index], lineCount());
    const int depth = m_indent[index] + 2;
    for (int i = index + 1; i < end; ++i) {
        if (m_indent[i] != depth)
            continue;
        const QStringView rest = line(i).trimmed();
        if (!rest.startsWith(u'}') && !rest.startsWith(u']'))
            ++items;
    }
    m_itemCounts.emplace(index, items);
    return items;
}

QStringView FoldModel::closingText(int index) const {
    const int close = m_close[index];
    if (close < 0 || close >= lineCount())
        return {};
    return line(close).trimmed();
}

bool FoldModel::opensList(int index) const {
    return line(index).trimmed().endsWith(u'[');
}

void FoldModel::rebuildVisible() {
    m_visible.clear();
    m_anyFolded = false;
    const int count = lineCount();
    for (int b = 0; b < count && !m_anyFolded; ++b)
        m_anyFolded = m_collapsed[b] && m_close[b] >= 0;
    if (!m_anyFolded)
        return;
    int b = 0;
    while (b < count) {
        m_visible.push_back(b);
        if (m_collapsed[b] && m_close[b] >= 0)
            b = std::clamp(m_close[b] + 1, b + 1, count);
        else
            ++b;
    }
}

} // namespace orvella
