#include "services/text/body_formatter.h"

#include "models/text_cut.h"
#include "services/text/format_limit.h"
#include "services/text/json_reindenter.h"
#include "services/text/markup_indenter.h"

#include <algorithm>

namespace orvella {

namespace {

// Whether a body of that lower-case content type, trimmed, is formatted as JSON.
bool formatsAsJson(QStringView trimmed, const QString& lowerContentType) {
    return lowerContentType.contains(QLatin1String("json")) ||
           (lowerContentType.isEmpty() && (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')));
}

// Whether a body of that lower-case content type, trimmed, is laid out as markup (when not as JSON).
bool formatsAsMarkup(QStringView trimmed, const QString& lowerContentType) {
    return lowerContentType.contains(QLatin1String("xml")) ||
           lowerContentType.contains(QLatin1String("html")) ||
           (lowerContentType.isEmpty() && trimmed.startsWith(u'<'));
}

} // namespace

QString formatBody(const QString& text, const QString& contentType) {
    // A view: most bodies end with a line break, and a trimmed copy would double a large body.
    const QStringView t = QStringView(text).trimmed();
    if (t.isEmpty())
        return text;
    const QString ct = contentType.toLower();
    if (formatsAsJson(t, ct)) {
        // A body already indented so (trailing white space aside) is its own formatted text.
        bool same = false;
        std::optional<QString> json = reindentJson(t, &same);
        if (same && t.data() == text.constData())
            return text;
        if (same)
            return t.toString();
        if (json)
            return *std::move(json);
    }
    if (formatsAsMarkup(t, ct)) {
        if (std::optional<QString> markup = indentMarkup(t))
            return *std::move(markup);
    }
    return text;
}

PackedText formatBody(const PackedText& text, const QString& contentType) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && QChar::isSpace(text.at(first)))
        ++first;
    while (end > first && QChar::isSpace(text.at(end - 1)))
        --end;
    if (first == end)
        return text;
    const QString ct = contentType.toLower();
    const QString head = text.mid(first, 1);
    // Where the trimmed ends count as many bytes as units, the trimmed text is a slice of the text's bytes.
    const auto ascii = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (text.at(i) >= 0x80)
                return false;
        return true;
    };
    const bool asciiEnds = ascii(0, first) && ascii(end, text.size());
    const auto trimmed = [&](QByteArrayView bytes) {
        return bytes.sliced(first, bytes.size() - first - (text.size() - end));
    };
    // The UTF-8 of the trimmed text: in place where the text keeps its UTF-8.
    const auto withTrimmedUtf8 = [&](auto&& format) {
        if (!asciiEnds)
            return format(QByteArrayView(text.mid(first, end - first).toUtf8()));
        if (const std::optional<QByteArrayView> kept = text.utf8View())
            return format(trimmed(*kept));
        const QByteArray own = text.toUtf8();
        return format(trimmed(own));
    };
    // A byte-order mark in front is no JSON, but the UTF-8 reader would skip it.
    if (formatsAsJson(head, ct) && text.at(first) != QChar::ByteOrderMark) {
        bool same = false;
        std::optional<QByteArray> json = withTrimmedUtf8(
            [&](QByteArrayView utf8) { return reindentJsonUtf8(utf8, &same, Indentation::counted); });
        if (same)
            return first == 0 ? text : PackedText(text.mid(first, end - first));
        // Deep documents are mostly indentation: counted, it costs a byte or two a line.
        if (json)
            return PackedText::fromIndentedUtf8(*std::move(json)).value();
    }
    if (formatsAsMarkup(head, ct)) {
        // A text read as Latin-1 is laid out from its own bytes: a UTF-8 copy would hold it twice.
        const std::optional<QByteArrayView> latin1 = asciiEnds ? text.latin1View() : std::nullopt;
        if (std::optional<QByteArray> markup =
                latin1 ? indentMarkupLatin1(trimmed(*latin1)) : withTrimmedUtf8(indentMarkupUtf8)) {
            PackedText formatted = PackedText::fromIndentedUtf8(*std::move(markup)).value();
            // Markup already laid out so is kept as received, blanks at its end included.
            if (formatted.size() != end || !text.startsWith(formatted))
                return formatted;
        }
    }
    return text;
}

std::optional<QString> formattedStart(const QString& text, const QString& contentType, qsizetype characters) {
    const QStringView t = QStringView(text).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const QString ct = contentType.toLower();
    if (formatsAsJson(t, ct))
        return reindentJsonStart(t, characters);
    if (formatsAsMarkup(t, ct))
        return indentMarkupStart(t, characters);
    return firstCharacters(text, characters); // shown as it is
}

std::optional<QString> contentTypeOf(const TextMap& headers) {
    for (const auto& [name, value] : headers) {
        if (name.compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace orvella
