#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace orvella {

// An editable text with an index of where its lines start. Line breaks are "\n", "\r\n", "\r" and
// U+2029, each kept as given. An edit re-reads only the lines it touches, so editing stays cheap on
// a text of megabytes, whether it has many lines or one long one.
class TextBuffer {
public:
    explicit TextBuffer(const QString& text = {});

    const QString& text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    int lineCount() const { return int(m_starts.size()); }
    qsizetype lineStart(int line) const { return m_starts[std::size_t(line)]; }
    // The line's characters, its break left out.
    qsizetype lineLength(int line) const;
    qsizetype lineEnd(int line) const { return lineStart(line) + lineLength(line); }
    QStringView line(int line) const { return QStringView(m_text).sliced(lineStart(line), lineLength(line)); }
    // The line holding `offset`; the characters of a line break belong to the line they end.
    int lineAt(qsizetype offset) const;
    // The length of the longest line.
    qsizetype longestLine() const { return m_longest; }
    // Whether every character of the line is printable ASCII other than a tab: each then takes one
    // column, and a column's place needs no measuring.
    bool isSimple(int line) const;

    // Replaces `removed` characters at `position` with `inserted`.
    void replace(qsizetype position, qsizetype removed, const QString& inserted);
    // Makes a large text ready for edits ahead of the first one, so that no edit is the one to wait
    // for fresh memory.
    void prepareForEdits();
    // Lets go of the block kept for the next edit of a large text, once typing is over.
    void endEdits() { m_spare = QString(); }

    // The nearest place a caret may stand at or before `offset`: never inside "\r\n" or a surrogate pair.
    qsizetype snap(qsizetype offset) const;
    qsizetype nextPosition(qsizetype offset) const;
    qsizetype previousPosition(qsizetype offset) const;

private:
    enum class Simple : std::uint8_t { unknown, yes, no };

    // Makes the text this buffer's alone, with room for `size` characters, before an edit; with
    // `readyNext`, the block for the edit after too.
    void prepareToChange(qsizetype size, bool readyNext);
    void rebuild();
    void findLongest();
    // The starts of the lines that begin after a break in [from, to) of the text.
    void scanStarts(qsizetype from, qsizetype to, std::vector<qsizetype>& starts) const;

    QString m_text;
    // A large text is handed to other holders after each edit, so each edit copies it. The copies
    // alternate between two blocks: the one the other holders let go of at the last edit is filled
    // again, and no fresh pages are touched while typing.
    QString m_spare;
    std::vector<qsizetype> m_starts;
    mutable std::vector<Simple> m_simple;
    qsizetype m_longest = 0;
};

} // namespace orvella
