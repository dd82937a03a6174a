#include "services/text/packed_text.h"

#include "models/utf8_text.h"
#include "services/text/ascii_scan.h"
#include "services/text/counted_blanks.h"
#include "services/text/huge_pages.h"

#include <cstring>

namespace orvella {

namespace {

// Blocks made here are cut from slabs of this size, or of what is left to make when that is less.
constexpr std::size_t kSlabBytes = std::size_t(4) << 20;
// A UTF-8 block marks where every this many characters start; an ASCII block, which is passed a line at
// a time, every fourth of those.
constexpr qsizetype kMarkEvery = 64;
constexpr qsizetype kAsciiMarkEvery = 4 * kMarkEvery;

qsizetype markSpacing(bool ascii) {
    return ascii ? kAsciiMarkEvery : kMarkEvery;
}

bool allBelow256(const char16_t* units, qsizetype n) {
    char16_t high = 0;
    for (qsizetype i = 0; i < n; ++i)
        high |= units[i];
    return high < 0x100;
}

// Whether the eight bytes at `at`, all before `end`, are eight characters: ASCII, and when line feeds
// are followed by counts, none of them a line feed.
bool eightAsciiAt(const unsigned char* at, const unsigned char* end, bool counted) {
    if (end - at < 8)
        return false;
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return !(word & 0x8080808080808080u) && !(counted && hasByte(word, '\n'));
}

} // namespace

// Appends whole blocks to a storage, copying units into slabs.
class PackedText::Packer {
public:
    // `unitsToCome`: about how many units will be packed, for the size of the slabs.
    Packer(Storage& storage, qsizetype unitsToCome)
        : m_storage(storage), m_toCome(std::size_t(unitsToCome)) {}

    void pointAt(const char* narrow, qsizetype n) {
        m_storage.blocks.push_back({narrow, Kind::narrow});
        advance(n);
    }
    // `n` units in `bytes` of UTF-8, with where every kMarkEvery-th starts.
    void pointAtUtf8(const unsigned char* utf8, qsizetype bytes, qsizetype n, const Mark* marks, bool ascii) {
        m_storage.blocks.push_back(
            {utf8, Kind::utf8, ascii, std::uint32_t(bytes), std::uint32_t(m_storage.marks.size())});
        const qsizetype step = markSpacing(ascii) / kMarkEvery;
        for (qsizetype i = 0; i * kMarkEvery < n; i += step)
            m_storage.marks.push_back(marks[i]);
        advance(n);
    }
    void copy(const char16_t* units, qsizetype n) {
        if (allBelow256(units, n)) {
            char* at = room(std::size_t(n));
            for (qsizetype i = 0; i < n; ++i)
                at[i] = char(units[i]);
            m_storage.blocks.push_back({at, Kind::narrow});
        } else {
            char* at = room(std::size_t(n) * sizeof(char16_t));
            std::memcpy(at, units, std::size_t(n) * sizeof(char16_t));
            m_storage.blocks.push_back({at, Kind::wide});
        }
        advance(n);
    }

private:
    void advance(qsizetype n) {
        m_storage.size += n;
        m_toCome -= std::min(m_toCome, std::size_t(n));
    }
    char* room(std::size_t bytes) {
        if (bytes > m_left) {
            const std::size_t size = std::max(bytes, std::min(kSlabBytes, m_toCome));
            m_storage.slabs.emplace_back(new char[size]);
            m_next = m_storage.slabs.back().get();
            m_left = size;
        }
        char* at = m_next;
        m_next += bytes;
        m_left -= bytes;
        return at;
    }

    Storage& m_storage;
    std::size_t m_toCome;
    char* m_next = nullptr;
    std::size_t m_left = 0;
};

PackedText::PackedText(QStringView text) {
    if (text.isEmpty())
        return;
    auto storage = std::make_shared<Storage>();
    Packer packer(*storage, text.size());
    for (qsizetype at = 0; at < text.size(); at += kBlockUnits)
        packer.copy(text.utf16() + at, std::min(kBlockUnits, text.size() - at));
    m_data = std::move(storage);
}

PackedText PackedText::fromLatin1(QByteArray bytes) {
    PackedText text;
    if (bytes.isEmpty())
        return text;
    auto storage = std::make_shared<Storage>();
    storage->source = std::move(bytes);
    storage->sourceReads = Storage::Reading::latin1;
    const char* const data = storage->source.constData();
    const qsizetype size = storage->source.size();
    Packer packer(*storage, 0);
    for (qsizetype at = 0; at < size; at += kBlockUnits)
        packer.pointAt(data + at, std::min(kBlockUnits, size - at));
    text.m_data = std::move(storage);
    return text;
}

std::optional<PackedText> PackedText::fromUtf8(QByteArray bytes, bool keepBytes) {
    return readUtf8(std::move(bytes), keepBytes, false);
}

std::optional<PackedText> PackedText::fromIndentedUtf8(QByteArray bytes) {
    return readUtf8(std::move(bytes), false, true);
}

std::optional<PackedText> PackedText::readUtf8(QByteArray bytes, bool keepBytes, bool countedBlanks) {
    PackedText text;
    if (bytes.isEmpty())
        return text;
    auto storage = std::make_shared<Storage>();
    storage->source = std::move(bytes);
    const auto* const in = reinterpret_cast<const unsigned char*>(storage->source.constData());
    const qsizetype size = storage->source.size();
    Packer packer(*storage, size);
    // Enough for plain UTF-8 and for most indented texts (the list grows past it); what is not used is
    // never touched.
    storage->marks.reserve(std::size_t(size / kMarkEvery + size / kBlockUnits + 1));
    const bool release = !keepBytes && storage->source.isDetached();
    bool pointed = false;
    std::unique_ptr<char16_t[]> units;
    Mark marks[kBlockUnits / kMarkEvery];
    qsizetype pos = 0;
    qsizetype splitPair = -1; // where the pair starts whose low half the previous block had no room for
    qsizetype blanks = 0;     // counted blanks still to come
    // Past a line feed, where its count of blanks follows.
    const auto countBlanks = [&] {
        if (countedBlanks && in[pos - 1] == '\n') {
            const unsigned char* at = in + pos;
            blanks = readBlankCount(at, in + size);
            pos = at - in;
        }
    };
    while (pos < size || splitPair >= 0 || blanks) {
        const qsizetype whole = std::min(kBlockUnits, size - pos);
        if (splitPair < 0 && !blanks && allAscii(reinterpret_cast<const char*>(in + pos), whole)) {
            packer.pointAt(reinterpret_cast<const char*>(in + pos), whole);
            pointed = true;
            pos += whole;
            countBlanks();
            continue;
        }
        // A block that starts with a pair's low half points at the pair, whose bytes the block before
        // also reads; only the bytes after it are this block's own.
        const qsizetype start = splitPair >= 0 ? splitPair : pos;
        const qsizetype ownStart = pos;
        const qsizetype blanksAtStart = blanks;
        const bool startsWithLowHalf = std::exchange(splitPair, -1) >= 0;
        // The block's units are counted and marked, not written: it points into the bytes unless its
        // marks would not fit, and only then is it copied.
        qsizetype n = 0;
        bool copy = false;
        bool ascii = !startsWithLowHalf;
        if (startsWithLowHalf) {
            marks[0] = {0, kLowHalf};
            n = 1;
        }
        const auto mark = [&](qsizetype byte, std::uint16_t blanksBefore) {
            if (byte - start > 0xFFFF)
                copy = true;
            else
                marks[n / kMarkEvery] = {std::uint16_t(byte - start), blanksBefore};
        };
        while (n < kBlockUnits && (pos < size || blanks)) {
            if (n % kMarkEvery == 0) {
                if (blanks >= kLowHalf)
                    copy = true;
                else
                    mark(pos, std::uint16_t(blanks));
            }
            const qsizetype room = std::min(kMarkEvery - n % kMarkEvery, kBlockUnits - n);
            if (blanks) {
                const qsizetype run = std::min(blanks, room);
                n += run;
                blanks -= run;
                continue;
            }
            const unsigned char b = in[pos];
            if (b < 0x80) {
                // ASCII up to the next mark, eight bytes at a time, or to a line feed that counts blanks.
                const qsizetype limit = std::min(room, size - pos);
                qsizetype run = 1;
                if (b != '\n' || !countedBlanks) {
                    while (run + 8 <= limit && eightAsciiAt(in + pos + run, in + size, countedBlanks))
                        run += 8;
                    while (run < limit && in[pos + run] < 0x80 && !(countedBlanks && in[pos + run] == '\n'))
                        ++run;
                    if (countedBlanks && run < limit && in[pos + run] == '\n')
                        ++run;
                }
                n += run;
                pos += run;
                countBlanks();
                continue;
            }
            const int length = validUtf8Length(in + pos, in + size);
            if (length == 0)
                return std::nullopt;
            ascii = false;
            const qsizetype at = pos;
            pos += length;
            ++n;
            if (length < 4) // one unit; four bytes make a pair
                continue;
            if (n == kBlockUnits) {
                splitPair = at;
                break;
            }
            if (n % kMarkEvery == 0)
                mark(at, kLowHalf);
            ++n;
        }
        if (!copy) {
            packer.pointAtUtf8(in + start, pos - start, n, marks, ascii);
            pointed = true;
            continue;
        }
        if (!units)
            units.reset(new char16_t[kBlockUnits]);
        Utf8Reader reader{in + start, in + size, blanksAtStart, countedBlanks};
        if (startsWithLowHalf)
            reader.next(); // the pair's first half, which ends the block before
        for (qsizetype i = 0; i < n; ++i)
            units[i] = reader.next();
        packer.copy(units.get(), n);
        // The bytes of a split pair are read again by the next block.
        if (release)
            releaseWholePages(in + ownStart, std::size_t((splitPair >= 0 ? splitPair : pos) - ownStart));
    }
    storage->countedBlanks = countedBlanks;
    // Bytes that no block points into are not kept.
    if (pointed)
        storage->sourceReads = keepBytes ? Storage::Reading::utf8 : Storage::Reading::notKept;
    else
        storage->source = QByteArray();
    text.m_data = std::move(storage);
    return text;
}

inline char16_t PackedText::Utf8Reader::next() {
    if (blanks | low) [[unlikely]] {
        if (low)
            return std::exchange(low, 0);
        --blanks;
        return u' ';
    }
    const unsigned char b = *at;
    if (b < 0x80) {
        ++at;
        if (b == '\n')
            blanks = readBlankCount(at, end);
        return b;
    }
    const char32_t c = utf8CodePoint(at);
    at += utf8Length(b);
    if (c < 0x10000)
        return char16_t(c);
    low = QChar::lowSurrogate(c);
    return QChar::highSurrogate(c);
}

inline void PackedText::Utf8Reader::skip(qsizetype units) {
    if (low && units > 0) {
        low = 0;
        --units;
    }
    while (units > 0) {
        if (blanks) {
            const qsizetype n = std::min(blanks, units);
            blanks -= n;
            units -= n;
            continue;
        }
        if (units >= 8 && eightAsciiAt(at, end, counted)) {
            at += 8;
            units -= 8;
            continue;
        }
        const unsigned char b = *at;
        if (b >= 0xF0) [[unlikely]] { // a pair; when it is the last to skip, its low half is next
            if (units == 1) {
                next();
                return;
            }
            --units;
        }
        at += utf8Length(b);
        --units;
        if (counted && b == '\n')
            blanks = readBlankCount(at, end);
    }
}

inline void PackedText::Utf8Reader::passAscii(qsizetype characters, char* out) {
    while (characters > 0) {
        if (blanks) {
            const qsizetype n = std::min(blanks, characters);
            if (out)
                out = static_cast<char*>(std::memset(out, ' ', std::size_t(n))) + n;
            blanks -= n;
            characters -= n;
            continue;
        }
        // A byte a character up to the next line feed, whose count of blanks follows it.
        const auto* feed = static_cast<const unsigned char*>(std::memchr(at, '\n', std::size_t(characters)));
        const qsizetype run = feed ? feed + 1 - at : characters;
        if (out)
            out = static_cast<char*>(std::memcpy(out, at, std::size_t(run))) + run;
        at += run;
        characters -= run;
        if (feed)
            blanks = readBlankCount(at, end);
    }
}

inline qsizetype PackedText::Utf8Reader::unitsUntil(const unsigned char* stop) {
    // A unit per byte that starts a character and another for a pair, and the blanks each count after
    // a line feed stands for.
    qsizetype units = std::exchange(blanks, 0) + (std::exchange(low, 0) ? 1 : 0);
    while (at < stop) {
        const unsigned char b = *at++;
        units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
        if (counted && b == '\n')
            units += readBlankCount(at, end);
    }
    return units;
}

inline PackedText::Utf8Reader PackedText::utf8Reader(const Block& block, qsizetype k) const {
    const qsizetype spacing = markSpacing(block.ascii);
    const Mark mark = m_data->marks[block.firstMark + std::size_t(k / spacing)];
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_data->source.constData());
    Utf8Reader reader{static_cast<const unsigned char*>(block.data) + mark.byte,
                      bytes + m_data->source.size(), mark.blanks, m_data->countedBlanks};
    if (mark.blanks == kLowHalf) {
        reader.blanks = 0;
        reader.next();
    }
    if (block.ascii)
        reader.passAscii(k % spacing, nullptr);
    else
        reader.skip(k % spacing);
    return reader;
}

char16_t PackedText::utf8At(const Block& block, qsizetype k) const {
    return utf8Reader(block, k).next();
}

QStringView PackedText::utf8Stretch(const Block& block, qsizetype k, qsizetype n) const {
    thread_local std::unique_ptr<char16_t[]> buffer(new char16_t[kBlockUnits]);
    char16_t* const out = buffer.get();
    Utf8Reader reader = utf8Reader(block, k);
    for (qsizetype i = 0; i < n;) {
        if (reader.blanks) {
            const qsizetype run = std::min(reader.blanks, n - i);
            std::fill_n(out + i, run, u' ');
            reader.blanks -= run;
            i += run;
            continue;
        }
        if (n - i >= 8 && !reader.low && eightAsciiAt(reader.at, reader.end, reader.counted)) {
            std::copy_n(reader.at, 8, out + i);
            reader.at += 8;
            i += 8;
            continue;
        }
        out[i++] = reader.next();
    }
    return QStringView(out, n);
}

QLatin1StringView PackedText::asciiStretch(const Block& block, qsizetype k, qsizetype n) const {
    thread_local std::unique_ptr<char[]> buffer(new char[kBlockUnits]);
    utf8Reader(block, k).passAscii(n, buffer.get());
    return QLatin1StringView(buffer.get(), n);
}

QString PackedText::mid(qsizetype from, qsizetype length) const {
    from = std::clamp<qsizetype>(from, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - from);
    QString out(length, Qt::Uninitialized);
    copyTo(from, length, reinterpret_cast<char16_t*>(out.data()));
    return out;
}

void PackedText::copyTo(qsizetype from, qsizetype length, char16_t* out) const {
    forEachPiece(from, length, [&](auto piece, qsizetype start) {
        using View = decltype(piece);
        if constexpr (std::is_same_v<View, QStringView>)
            std::memcpy(out + (start - from), piece.utf16(), std::size_t(piece.size()) * sizeof(char16_t));
        else
            std::transform(piece.begin(), piece.end(), out + (start - from),
                           [](char c) { return char16_t(static_cast<unsigned char>(c)); });
    });
}

QByteArray PackedText::toUtf8() const {
    // Room for the longest encoding; what is not written is never touched, so it costs no memory.
    QByteArray out(size() * 3, Qt::Uninitialized);
    char* end = out.data();
    // As QString::toUtf8: a pair split between two blocks is one character, a lone half is "?".
    char16_t high = 0;
    const auto put = [&](char16_t u) {
        if (high) {
            if (QChar::isLowSurrogate(u)) {
                end = putUtf8(end, QChar::surrogateToUcs4(high, u));
                high = 0;
                return;
            }
            high = 0;
            *end++ = '?';
        }
        if (QChar::isHighSurrogate(u))
            high = u;
        else if (QChar::isLowSurrogate(u))
            *end++ = '?';
        else
            end = putUtf8(end, u);
    };
    forEachPiece(0, size(), [&](auto piece, qsizetype) {
        using View = decltype(piece);
        if constexpr (std::is_same_v<View, QLatin1StringView>) {
            if (!high && allAscii(piece.data(), piece.size())) {
                std::memcpy(end, piece.data(), std::size_t(piece.size()));
                end += piece.size();
                return;
            }
            for (const char c : piece)
                put(char16_t(static_cast<unsigned char>(c)));
        } else {
            for (const QChar c : piece)
                put(c.unicode());
        }
    });
    if (high)
        *end++ = '?';
    out.truncate(end - out.constData());
    return out;
}

std::optional<QByteArrayView> PackedText::utf8View() const {
    if (!m_data || m_data->sourceReads != Storage::Reading::utf8)
        return std::nullopt;
    return QByteArrayView(m_data->source);
}

std::optional<QByteArrayView> PackedText::latin1View() const {
    if (!m_data || m_data->sourceReads != Storage::Reading::latin1)
        return std::nullopt;
    return QByteArrayView(m_data->source);
}

qsizetype PackedText::indexOf(char16_t c, qsizetype from) const {
    for (from = std::max<qsizetype>(from, 0); from < size();) {
        const Block& block = m_data->blocks[std::size_t(from / kBlockUnits)];
        const qsizetype k = from % kBlockUnits;
        const qsizetype n = std::min(size() - from, kBlockUnits - k);
        qsizetype i = -1;
        if (block.kind == Kind::wide) {
            i = QStringView(static_cast<const char16_t*>(block.data) + k, n).indexOf(QChar(c));
        } else if (block.kind == Kind::narrow && c < 0x100) {
            const auto* data = static_cast<const char*>(block.data) + k;
            const void* hit = std::memchr(data, int(c), std::size_t(n));
            i = hit ? static_cast<const char*>(hit) - data : -1;
        } else if (block.kind == Kind::utf8 && c < 0x80 && c != u' ') {
            // An ASCII byte is that character wherever it is. (Counted blanks have no bytes.)
            Utf8Reader reader = utf8Reader(block, k);
            const unsigned char* end = static_cast<const unsigned char*>(block.data) + block.bytes;
            if (const void* hit = std::memchr(reader.at, int(c), std::size_t(end - reader.at)))
                i = reader.unitsUntil(static_cast<const unsigned char*>(hit));
        } else if (block.kind == Kind::utf8) {
            i = utf8Stretch(block, k, n).indexOf(QChar(c));
        }
        if (i >= 0)
            return from + i;
        from += n;
    }
    return -1;
}

qsizetype PackedText::runOf(char16_t c, qsizetype from, qsizetype limit) const {
    const qsizetype end = std::min(size(), from + limit);
    qsizetype at = from;
    while (at < end) {
        const Block& block = m_data->blocks[std::size_t(at / kBlockUnits)];
        const qsizetype k = at % kBlockUnits;
        const qsizetype n = std::min(end - at, kBlockUnits - k);
        qsizetype run = 0;
        if (block.kind == Kind::utf8) {
            Utf8Reader reader = utf8Reader(block, k);
            if (c == u' ')
                run = std::min(n, std::exchange(reader.blanks, 0)); // counted blanks at once
            while (run < n && reader.next() == c)
                ++run;
        } else {
            while (run < n && this->at(at + run) == c)
                ++run;
        }
        at += run;
        if (run < n)
            break;
    }
    return at - from;
}

namespace {

// The first `length` characters of both, a block at a time: neither text is ever whole as one string.
template <typename Text> bool sameCharacters(const PackedText& a, const Text& b, qsizetype length) {
    for (qsizetype at = 0; at < length; at += PackedText::kBlockUnits) {
        const qsizetype n = std::min(PackedText::kBlockUnits, length - at);
        if (a.mid(at, n) != b.mid(at, n))
            return false;
    }
    return true;
}

} // namespace

bool PackedText::startsWith(const PackedText& prefix) const {
    return prefix.size() <= size() && (sharesWith(prefix) || sameCharacters(*this, prefix, prefix.size()));
}

bool operator==(const PackedText& a, const PackedText& b) {
    return a.size() == b.size() && a.startsWith(b);
}

bool operator==(const PackedText& a, QStringView b) {
    return a.size() == b.size() && sameCharacters(a, b, a.size());
}

} // namespace orvella
