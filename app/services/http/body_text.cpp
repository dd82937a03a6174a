/*
 * Turns the raw bytes of a response into text and judges from a Content-Type value whether a body
 * counts as text. readBody goes through its charset sources in a fixed order, asking each only
 * while no earlier one gave a known charset, then has bodyText decode strictly. When that fails,
 * the bytes are decoded again with replacement characters, and the charset's name is returned with
 * the text.
 */
#include "services/http/body_text.h"

#include "models/errors.h"
#include "models/utf8_text.h"
#include "services/http/media_type.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace orvella {

namespace {

// How far into a page its <meta> charset is looked for, as browsers look.
constexpr qsizetype kMetaScanBytes = 1024;

// The lists hold lower-case names, so the input is trimmed and lowered first: " UTF-8 " matches
// "utf-8". An unlisted name gives none, and readBody then goes on as if no charset had been named.
std::optional<BodyCharset> charsetNamed(const QString& name) {
    static const QStringList utf8 = {QStringLiteral("utf-8"), QStringLiteral("utf8"),
                                     QStringLiteral("csutf8")};
    static const QStringList latin1 = {
        QStringLiteral("iso-8859-1"), QStringLiteral("iso_8859-1:1987"), QStringLiteral("iso-ir-100"),
        QStringLiteral("iso_8859-1"), QStringLiteral("latin1"),          QStringLiteral("l1"),
        QStringLiteral("ibm819"),     QStringLiteral("cp819"),           QStringLiteral("csisolatin1")};
    static const QStringList ascii = {QStringLiteral("us-ascii"),
                                      QStringLiteral("ansi_x3.4-1968"),
                                      QStringLiteral("iso-ir-6"),
                                      QStringLiteral("ansi_x3.4-1986"),
                                      QStringLiteral("iso_646.irv:1991"),
                                      QStringLiteral("iso646-us"),
                                      QStringLiteral("us"),
                                      QStringLiteral("ibm367"),
                                      QStringLiteral("cp367"),
                                      QStringLiteral("csascii"),
                                      QStringLiteral("ascii")};
    const QString lower = name.trimmed().toLower();
    if (utf8.contains(lower))
        return BodyCharset::Utf8;
    if (latin1.contains(lower))
        return BodyCharset::Latin1;
    if (ascii.contains(lower))
        return BodyCharset::Ascii;
    return std::nullopt;
}

// A missing header and a malformed one both end as none, so callers need handle only one case.
std::optional<MediaType> mediaTypeOf(const std::optional<QString>& contentType) {
    if (!contentType)
        return std::nullopt;
    try {
        return MediaType::parse(*contentType);
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// The charset a page's <meta charset> or <meta http-equiv content="...; charset=..."> names.
std::optional<BodyCharset> metaCharset(const QByteArray& bytes) {
    // [^>]*? keeps the match inside one tag but crosses quotes, so content="text/html;
    // charset=latin1" yields latin1 just as a charset attribute does. The possessive quantifiers
    // never give characters back, which limits backtracking.
    static const QRegularExpression meta(
        QStringLiteral("<meta\\b[^>]*?\\bcharset\\s*+=\\s*+[\"']?\\s*+([A-Za-z0-9._:-]++)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match =
        meta.match(QString::fromLatin1(bytes.first(std::min(bytes.size(), kMetaScanBytes))));
    return match.hasMatch() ? charsetNamed(match.captured(1)) : std::nullopt;
}

// US-ASCII with every byte beyond it read as U+FFFD.
QString asciiWithReplacements(const QByteArray& bytes) {
    // Latin-1 maps each byte to one character, so a two-byte UTF-8 sequence ends up as two U+FFFD.
    QString text = QString::fromLatin1(bytes);
    for (QChar& c : text) {
        if (c.unicode() > 0x7F)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

std::optional<PackedText> bodyText(QByteArray bytes, BodyCharset charset) {
    switch (charset) {
    case BodyCharset::Utf8:
        return PackedText::fromUtf8(std::move(bytes));
    case BodyCharset::Ascii:
        // The cast matters where char is signed: 0xE9 would be negative there and pass as ASCII.
        // With no byte above 0x7F, US-ASCII and Latin-1 give the same text, hence the
        // fall-through.
        if (std::any_of(bytes.cbegin(), bytes.cend(),
                        [](char byte) { return static_cast<unsigned char>(byte) > 0x7F; }))
            return std::nullopt;
        [[fallthrough]];
    case BodyCharset::Latin1:
        return PackedText::fromLatin1(std::move(bytes));
    }
    return std::nullopt;
}

ReadBody readBody(QByteArray bytes, const std::optional<QString>& contentType) {
    const std::optional<MediaType> media = mediaTypeOf(contentType);
    std::optional<BodyCharset> charset;
    if (media) {
        if (const std::optional<QString> named = media->parameter(QStringLiteral("charset")))
            charset = charsetNamed(*named);
    }
    // The suffix test takes in types such as application/problem+json.
    const bool json =
        media && (media->subtype == QLatin1String("json") || media->subtype.endsWith(QLatin1String("+json")));
    if (!charset && (bytes.startsWith("\xEF\xBB\xBF") || json))
        charset = BodyCharset::Utf8;
    // A body declared as something other than HTML is not searched, so a <meta> quoted in plain
    // text has no say. The substring test also covers xhtml+xml.
    if (!charset && (!media || media->subtype.contains(QLatin1String("html"))))
        charset = metaCharset(bytes);
    if (!charset) {
        // Valid UTF-8 is read so; anything else byte by byte.
        if (std::optional<PackedText> utf8 = bodyText(bytes, BodyCharset::Utf8))
            return {*std::move(utf8), {}};
        // The UTF-8 attempt got a copy that shares the data, so bytes is still whole and can be
        // moved here.
        return {PackedText::fromLatin1(std::move(bytes)), {}};
    }
    // bytes is not moved, because the fallbacks below need it again if strict decoding fails.
    if (std::optional<PackedText> text = bodyText(bytes, *charset))
        return {*std::move(text), {}};
    if (*charset == BodyCharset::Utf8)
        return {PackedText(decodeUtf8(bytes)), QStringLiteral("UTF-8")};
    // Only US-ASCII can get here: UTF-8 has returned above, and bodyText has no failing path for
    // Latin-1.
    return {PackedText(asciiWithReplacements(bytes)), QStringLiteral("US-ASCII")};
}

bool isTextContentType(const std::optional<QString>& contentType) {
    const std::optional<MediaType> media = mediaTypeOf(contentType);
    if (!media || media->type == QLatin1String("text"))
        return true;
    static const QStringList textual = {QStringLiteral("json"),       QStringLiteral("xml"),
                                        QStringLiteral("html"),       QStringLiteral("javascript"),
                                        QStringLiteral("ecmascript"), QStringLiteral("x-www-form-urlencoded"),
                                        QStringLiteral("yaml"),       QStringLiteral("csv")};
    // Matches anywhere in the subtype, so vnd.api+json counts through "json".
    return std::any_of(textual.cbegin(), textual.cend(),
                       [&media](const QString& kind) { return media->subtype.contains(kind); });
}

} // namespace orvella
