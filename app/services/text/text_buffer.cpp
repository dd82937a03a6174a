#include "services/text/text_buffer.h"

#include <algorithm>
#include <cstring>

namespace orvella {

namespace {

bool isBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

bool simpleText(QStringView text) {
    // Read in blocks without a branch per character, so that the compiler vectorises each block, and no
    // further than the first block that tells.
    const char16_t* const data = text.utf16();
    constexpr qsizetype block = 4096;
    for (qsizetype from = 0; from < text.size(); from += block) {
        const qsizetype to = std::min(text.size(), from + block);
        char16_t outside = 0;
        for (qsizetype i = from; i < to; ++i) {
            const char16_t u = data[i];
            outside |= char16_t(u & 0xFF80) | char16_t(u < 0x20) | char16_t(u == 0x7F);
        }
        if (outside != 0)
            return false;
    }
    return true;
}

// From this many characters on, the buffer copies its text into blocks of its own (see m_spare).
constexpr qsizetype largeText = qsizetype(1) << 20;

// An empty string with room for `capacity` characters, every page of it written once already: the first
// write to a fresh page costs far more than a copy into it (about 3 ms per megabyte on a virtual machine).
QString writtenBlock(qsizetype capacity) {
    QString block(capacity, QChar());
    block.truncate(0);
    return block;
}

} // namespace

TextBuffer::TextBuffer(const QString& text) : m_text(text) {
    rebuild();
}

qsizetype TextBuffer::lineLength(int line) const {
    const std::size_t next = std::size_t(line) + 1;
    if (next == m_starts.size())
        return m_text.size() - m_starts.back();
    qsizetype end = m_starts[next];
    // The break: one character, or two for "\r\n".
    --end;
    if (m_text.at(end) == u'\n' && end > m_starts[std::size_t(line)] && m_text.at(end - 1) == u'\r')
        --end;
    return end - m_starts[std::size_t(line)];
}

int TextBuffer::lineAt(qsizetype offset) const {
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    return int(std::max<std::ptrdiff_t>(0, after - m_starts.begin() - 1));
}

bool TextBuffer::isSimple(int line) const {
    Simple& known = m_simple[std::size_t(line)];
    if (known == Simple::unknown)
        known = simpleText(this->line(line)) ? Simple::yes : Simple::no;
    return known == Simple::yes;
}

void TextBuffer::scanStarts(qsizetype from, qsizetype to, std::vector<qsizetype>& starts) const {
    const QChar* data = m_text.constData();
    const qsizetype size = m_text.size();
    for (qsizetype i = from; i < to; ++i) {
        if (!isBreak(data[i]))
            continue;
        if (data[i] == u'\r' && i + 1 < size && data[i + 1] == u'\n')
            ++i;
        starts.push_back(i + 1);
    }
}

void TextBuffer::rebuild() {
    m_starts.assign(1, 0);
    scanStarts(0, m_text.size(), m_starts);
    m_simple.assign(m_starts.size(), Simple::unknown);
    findLongest();
}

void TextBuffer::findLongest() {
    m_longest = 0;
    for (int line = 0; line < lineCount(); ++line)
        m_longest = std::max(m_longest, lineLength(line));
}

void TextBuffer::replace(qsizetype position, qsizetype removed, const QString& inserted) {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    removed = std::clamp<qsizetype>(removed, 0, m_text.size() - position);
    if (removed == 0 && inserted.isEmpty())
        return;
    // Line starts before the edit stay, but the one at the edit may change: a "\r" before it can
    // join an inserted "\n". Starts after the removed stretch stay too, moved by the change in size.
    // Only the breaks from the character before the edit to the one after what is inserted are read.
    const std::size_t keptBefore = std::max<std::size_t>(
        1, std::size_t(std::lower_bound(m_starts.begin(), m_starts.end(), position) - m_starts.begin()));
    const std::size_t keptAfter = std::size_t(
        std::upper_bound(m_starts.begin(), m_starts.end(), position + removed) - m_starts.begin());
    const int first = int(keptBefore) - 1;
    const int last = int(keptAfter) - 1;
    const Simple was = first == last ? m_simple[std::size_t(first)] : Simple::unknown;
    qsizetype oldLongestTouched = 0;
    for (int line = first; line <= last; ++line)
        oldLongestTouched = std::max(oldLongestTouched, lineLength(line));

    const qsizetype delta = inserted.size() - removed;
    prepareToChange(m_text.size() + delta, inserted.size() + removed >= largeText);
    m_text.replace(position, removed, inserted);

    const qsizetype insertedEnd = position + inserted.size();
    std::vector<qsizetype> fresh;
    scanStarts(std::max<qsizetype>(0, position - 1), std::min(insertedEnd + 1, m_text.size()), fresh);
    // Starts past what was inserted are those kept after the edit.
    while (!fresh.empty() && fresh.back() > insertedEnd)
        fresh.pop_back();

    const auto freshCount = std::ptrdiff_t(fresh.size());
    const auto at = m_starts.erase(m_starts.begin() + std::ptrdiff_t(keptBefore),
                                   m_starts.begin() + std::ptrdiff_t(keptAfter));
    const auto inFresh = m_starts.insert(at, fresh.begin(), fresh.end());
    for (auto it = inFresh + freshCount; it != m_starts.end(); ++it)
        *it += delta;

    m_simple.erase(m_simple.begin() + first, m_simple.begin() + last + 1);
    m_simple.insert(m_simple.begin() + first, std::size_t(freshCount) + 1, Simple::unknown);
    // An edit within one line is judged without reading the line again: plain characters typed into a
    // plain line keep it plain, and a line that was not plain stays so while nothing is taken out of it.
    if (was != Simple::unknown && fresh.empty() && std::none_of(inserted.begin(), inserted.end(), isBreak)) {
        const bool insertedSimple = simpleText(inserted);
        if (was == Simple::yes)
            m_simple[std::size_t(first)] = insertedSimple ? Simple::yes : Simple::no;
        else if (removed == 0 || !insertedSimple)
            m_simple[std::size_t(first)] = Simple::no;
    }

    qsizetype newLongestTouched = 0;
    for (int line = first; line <= first + int(freshCount); ++line)
        newLongestTouched = std::max(newLongestTouched, lineLength(line));
    if (newLongestTouched >= m_longest)
        m_longest = newLongestTouched;
    else if (oldLongestTouched == m_longest)
        findLongest();
}

void TextBuffer::prepareForEdits() {
    // As for an edit that adds a character: the text in a block of its own, and the next block made.
    prepareToChange(m_text.size() + 1, true);
}

void TextBuffer::prepareToChange(qsizetype size, bool readyNext) {
    if (size < largeText) {
        m_spare = QString();
        return;
    }
    if (m_text.isDetached() && m_text.capacity() >= size)
        return;
    if (!m_spare.isDetached() || m_spare.capacity() < size) {
        // Written at once, so its pages are not written ahead.
        m_spare = QString();
        m_spare.reserve(size + size / 4);
    }
    m_spare.resize(m_text.size());
    std::memcpy(m_spare.data(), m_text.constData(), std::size_t(m_text.size()) * sizeof(QChar));
    std::swap(m_text, m_spare);
    // The block just left is filled again at the next edit, once its other holders have let it go.
    // Where it is too small, the next block is made now when this edit is one a reader waits for
    // anyway (a paste, the editor taking focus), never at a key.
    if (readyNext && m_spare.capacity() < size)
        m_spare = writtenBlock(size + size / 4);
}

qsizetype TextBuffer::snap(qsizetype offset) const {
    offset = std::clamp<qsizetype>(offset, 0, m_text.size());
    if (offset > 0 && offset < m_text.size()) {
        const QChar before = m_text.at(offset - 1);
        const QChar after = m_text.at(offset);
        if ((before == u'\r' && after == u'\n') || (before.isHighSurrogate() && after.isLowSurrogate()))
            --offset;
    }
    return offset;
}

qsizetype TextBuffer::nextPosition(qsizetype offset) const {
    if (offset >= m_text.size())
        return m_text.size();
    const qsizetype next = offset + 1;
    return snap(next) == next ? next : next + 1;
}

qsizetype TextBuffer::previousPosition(qsizetype offset) const {
    return offset <= 0 ? 0 : snap(offset - 1);
}

} // namespace orvella
