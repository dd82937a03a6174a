#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace orvella {

// A read-only text held in blocks of characters. Positions and lengths count UTF-16 units, as a QString's
// do. A text read from UTF-8 keeps its bytes and points into them: an ASCII block directly, a block with
// other characters through marks of where every 64th unit starts. A text made from a string takes one
// byte per character in blocks below U+0100. So a response body costs about its own size, not twice it as a
// QString, and an indented text read with its indentation counted (counted_blanks.h) about the size of
// its compact form. Copies share the text.
class PackedText {
public:
    static constexpr qsizetype kBlockUnits = qsizetype(1) << 14;

    PackedText() = default;
    // A packed copy; implicit, as the short texts of tests and previews come as strings.
    PackedText(const QString& text) : PackedText(QStringView(text)) {}
    explicit PackedText(QStringView text);

    // Strict UTF-8 (a byte-order mark stays a character, as in decodeUtf8Strict); none for bytes that
    // are not UTF-8. Unless `keepBytes`, bytes nobody else holds are given back as they are copied, and
    // the text has no utf8View.
    static std::optional<PackedText> fromUtf8(QByteArray bytes, bool keepBytes = true);
    // As fromUtf8 without keeping the bytes, from UTF-8 whose line feeds may be followed by counts of
    // blanks (counted_blanks.h): the text has the blanks, the bytes only their count.
    static std::optional<PackedText> fromIndentedUtf8(QByteArray bytes);
    // Every byte one character.
    static PackedText fromLatin1(QByteArray bytes);

    qsizetype size() const { return m_data ? m_data->size : 0; }
    bool isEmpty() const { return size() == 0; }
    char16_t at(qsizetype i) const {
        const Block& block = m_data->blocks[std::size_t(i / kBlockUnits)];
        const qsizetype k = i % kBlockUnits;
        switch (block.kind) {
        case Kind::narrow:
            return char16_t(static_cast<const unsigned char*>(block.data)[k]);
        case Kind::wide:
            return static_cast<const char16_t*>(block.data)[k];
        case Kind::utf8:
            break;
        }
        return utf8At(block, k);
    }
    QString mid(qsizetype from, qsizetype length) const;
    // Writes characters [from, from + length) to `out`, which has room for them.
    void copyTo(qsizetype from, qsizetype length, char16_t* out) const;
    QString toString() const { return mid(0, size()); }
    QByteArray toUtf8() const;
    // The text's UTF-8 without a copy: the bytes it was read from, when it keeps them.
    std::optional<QByteArrayView> utf8View() const;
    // The text's Latin-1 without a copy: the bytes it was read from by fromLatin1.
    std::optional<QByteArrayView> latin1View() const;
    // The first `c` at or after `from`; -1 when there is none.
    qsizetype indexOf(char16_t c, qsizetype from) const;
    // How many `c` follow one another from `from` on, `limit` at most.
    qsizetype runOf(char16_t c, qsizetype from, qsizetype limit) const;

    // Calls piece(view, start) for the stretches of [from, from + length) in order, each a
    // QLatin1StringView or a QStringView; `start` is where the stretch starts in the text. A view may
    // be of a buffer the next call reuses.
    template <typename Piece> void forEachPiece(qsizetype from, qsizetype length, Piece&& piece) const {
        const qsizetype end = from + length;
        while (from < end) {
            const Block& block = m_data->blocks[std::size_t(from / kBlockUnits)];
            const qsizetype k = from % kBlockUnits;
            const qsizetype n = std::min(end - from, kBlockUnits - k);
            switch (block.kind) {
            case Kind::narrow:
                piece(QLatin1StringView(static_cast<const char*>(block.data) + k, n), from);
                break;
            case Kind::wide:
                piece(QStringView(static_cast<const char16_t*>(block.data) + k, n), from);
                break;
            case Kind::utf8:
                if (block.ascii)
                    piece(asciiStretch(block, k, n), from);
                else
                    piece(utf8Stretch(block, k, n), from);
                break;
            }
            from += n;
        }
    }

    // Characters [from, from + length) of one block, read in place when they lie in memory a byte or a
    // unit each; none when they must be decoded (then forEachPiece reads them).
    std::optional<std::variant<QLatin1StringView, QStringView>> inPlace(qsizetype from,
                                                                        qsizetype length) const {
        const Block& block = m_data->blocks[std::size_t(from / kBlockUnits)];
        const qsizetype k = from % kBlockUnits;
        switch (block.kind) {
        case Kind::narrow:
            return QLatin1StringView(static_cast<const char*>(block.data) + k, length);
        case Kind::wide:
            return QStringView(static_cast<const char16_t*>(block.data) + k, length);
        case Kind::utf8:
            break;
        }
        return std::nullopt;
    }

    bool startsWith(const PackedText& prefix) const;
    // Whether both are the same text object, not merely equal texts.
    bool sharesWith(const PackedText& other) const { return m_data == other.m_data; }
    friend bool operator==(const PackedText& a, const PackedText& b);
    friend bool operator==(const PackedText& a, QStringView b);
    friend bool operator==(const PackedText& a, const QString& b) { return a == QStringView(b); }

private:
    enum class Kind : std::uint8_t { narrow, wide, utf8 };
    struct Block {
        const void* data;
        Kind kind;
        // UTF-8 blocks: whether all their characters are ASCII (an indented text's blocks mostly are),
        // their bytes, and where their marks start in the storage's.
        bool ascii = false;
        std::uint32_t bytes = 0;
        std::uint32_t firstMark = 0;
    };
    // Where a UTF-8 block's unit starts: its character's byte, from the block's first, and how many counted
    // blanks come before that character; kLowHalf when the unit is the second of that character's pair.
    struct Mark {
        std::uint16_t byte;
        std::uint16_t blanks;
    };
    static constexpr std::uint16_t kLowHalf = 0xFFFF;
    // Reads a UTF-8 block's units onward from one of them.
    struct Utf8Reader {
        const unsigned char* at;
        const unsigned char* end; // of all the bytes, as a count may follow a block's last line feed
        qsizetype blanks;         // counted blanks before the character at `at`
        bool counted;             // whether line feeds may be followed by counts
        char16_t low = 0;         // the second half of a pair whose first was read, before `at`
        char16_t next();
        void skip(qsizetype units);
        // skip in an ASCII block, a byte a character, copying them to `out` unless it is null.
        void passAscii(qsizetype characters, char* out);
        // The units from here to `stop`, a byte that starts a character.
        qsizetype unitsUntil(const unsigned char* stop);
    };
    struct Storage {
        qsizetype size = 0;
        std::vector<Block> blocks;
        // Per UTF-8 block: where each of its marked characters starts.
        std::vector<Mark> marks;
        // The received bytes that blocks point into, how they read when they are kept whole, and the
        // memory of the blocks made here.
        QByteArray source;
        enum class Reading : std::uint8_t { notKept, utf8, latin1 } sourceReads = Reading::notKept;
        bool countedBlanks = false;
        std::vector<std::unique_ptr<char[]>> slabs;
    };
    class Packer;

    static std::optional<PackedText> readUtf8(QByteArray bytes, bool keepBytes, bool countedBlanks);
    // A reader at character `k` of a UTF-8 block.
    Utf8Reader utf8Reader(const Block& block, qsizetype k) const;
    char16_t utf8At(const Block& block, qsizetype k) const;
    // Characters [k, k + n) of a UTF-8 block, in a buffer of this thread that the next call reuses.
    QStringView utf8Stretch(const Block& block, qsizetype k, qsizetype n) const;
    // The same of an ASCII block, a byte a character.
    QLatin1StringView asciiStretch(const Block& block, qsizetype k, qsizetype n) const;

    std::shared_ptr<const Storage> m_data;
};

} // namespace orvella
