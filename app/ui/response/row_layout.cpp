/*
 * Finds where a text breaks into visual lines at a given width, and which row holds a given visual
 * line. wrapRow and countVisualLines try a cheap one-line test first and wrap in full when it
 * fails. Both take the same path, so for the same text the count equals the number of line starts
 * wrapRow returns.
 */
#include "ui/response/row_layout.h"

#include <algorithm>

namespace orvella {

namespace {

// Tab is left out and keeps its own width; the others are measured and shown as a space.
bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return (u < 0x20 && u != u'\t') || u == 0x7F || u == 0x2028 || u == 0x2029;
}

} // namespace

QString RowText::displaySlice(qsizetype from, qsizetype to) const {
    QString out = slice(from, to);
    for (QChar& c : out)
        if (isControl(c))
            c = u' ';
    return out;
}

// Offsets run through the line and on into the suffix. With a line of 10 and a suffix of 3,
// slice(8, 12) takes 2 characters from each. Needs 0 <= from <= to <= the joint length.
QString RowText::slice(qsizetype from, qsizetype to) const {
    QString out;
    out.reserve(to - from);
    if (from < line.size())
        out += line.sliced(from, std::min(to, line.size()) - from);
    if (to > line.size()) {
        const qsizetype s = std::max(from, line.size()) - line.size();
        out += QStringView(suffix).sliced(s, to - line.size() - s);
    }
    return out;
}

CharWidths::CharWidths(const QFont& font)
    : m_metrics(font), m_charWidth(m_metrics.horizontalAdvance(QLatin1Char('M'))), m_units(0x10000, -1.0f) {
    m_asciiUniform = true;
    for (char16_t c = 0; c < 0x80; ++c) {
        m_ascii[c] = m_metrics.horizontalAdvance(isControl(QChar(c)) ? QChar(u' ') : QChar(c));
        if (c >= 0x20 && c < 0x7F)
            m_asciiUniform = m_asciiUniform && m_ascii[c] == m_charWidth;
    }
}

// The high half of a pair carries the whole width and the low half 0, so a sum counts the pair
// once. The caches fill inside this const method, so two threads must not share one object.
qreal CharWidths::measure(QChar c, QChar next) const {
    if (c.isLowSurrogate())
        return 0;
    if (c.isHighSurrogate() && next.isLowSurrogate()) {
        const char32_t code = QChar::surrogateToUcs4(c, next);
        auto it = m_pairs.find(code);
        if (it == m_pairs.end()) {
            const QChar pair[2] = {c, next};
            it = m_pairs.insert(code, m_metrics.horizontalAdvance(QString(pair, 2)));
        }
        return *it;
    }
    float& width = m_units[c.unicode()];
    if (width < 0)
        width = static_cast<float>(m_metrics.horizontalAdvance(isControl(c) ? QChar(u' ') : c));
    return width;
}

namespace {

// Printable ASCII advances one column each in the monospace font: such a text fits when its
// length does, which is checked far faster than wrapping it.
template <typename Text> bool fitsOneLine(const Text& text, const CharWidths& widths, qreal wrapWidth) {
    if (fitsUnmeasured(text.size(), widths, wrapWidth))
        return true;
    if (!widths.asciiIsUniform() || static_cast<qreal>(text.size()) * widths.charWidth() > wrapWidth)
        return false;
    // Stays 0 while the characters lie in 0x20 to 0x7F; a tab or a non-ASCII character sends the
    // text to full wrapping.
    char16_t outside = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        outside |= char16_t(c & 0xFF80) | char16_t(c < 0x20);
    }
    return outside == 0;
}

} // namespace

std::vector<qsizetype> wrapRow(const RowText& text, const CharWidths& widths, qreal wrapWidth) {
    std::vector<qsizetype> breaks{0};
    if (!fitsOneLine(text, widths, wrapWidth))
        wrapText(text, widths, wrapWidth, [&](qsizetype at) { breaks.push_back(at); });
    return breaks;
}

int countVisualLines(QStringView line, const CharWidths& widths, qreal wrapWidth) {
    int count = 1;
    if (!fitsOneLine(line, widths, wrapWidth))
        wrapText(line, widths, wrapWidth, [&](qsizetype) { ++count; });
    return count;
}

int RowGeometry::rowAt(qint64 visualLine) const {
    if (rowCount() == 0)
        return 0;
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end() - 1, visualLine);
    return std::clamp(static_cast<int>(it - m_starts.begin()) - 1, 0, rowCount() - 1);
}

} // namespace orvella
