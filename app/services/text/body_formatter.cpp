#include "services/text/body_formatter.h"

#include "models/text_cut.h"
#include "services/text/format_limit.h"
#include "services/text/json_reindenter.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvella {

namespace {

// A whole script or style element, a comment, any other tag, or a run of text. Possessive forms of
// <(script|style)\b[\s\S]*?</\1\s*>|<!--[\s\S]*?-->|<[^>]+>|[^<]+ so that long bodies never exhaust the
// matcher's stack.
const QRegularExpression& markupToken() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(<(script|style)\b(?:[^<]++|<(?!/\1\s*+>))*+</\1\s*+>)"
                       R"(|<!--(?:[^-]++|-(?!->))*+-->|<[^>]++>|[^<]++)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& tagName() {
    static const QRegularExpression pattern(QStringLiteral("^</?([a-zA-Z0-9:_-]++)"));
    return pattern;
}

bool isVoidElement(const QString& name) {
    static const QStringList voidElements = {
        QStringLiteral("area"),  QStringLiteral("base"), QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr")};
    return voidElements.contains(name);
}

// Writes one token per line, indented by depth; gives up once the text would outgrow `limit`.
class MarkupWriter {
public:
    MarkupWriter(qsizetype inputSize, qsizetype limit) : m_limit(limit) {
        m_out.reserve(std::min(limit, inputSize + inputSize / 2 + 64));
    }

    // Text at the current depth; a stray "<" that starts no token is written the same way.
    bool text(QStringView token) {
        const QStringView s = token.trimmed();
        return s.isEmpty() || line(s);
    }

    bool token(QStringView token) {
        const QStringView s = token.trimmed();
        if (s.isEmpty())
            return true;
        if (!s.startsWith(u'<'))
            return line(s);
        // Scripts, styles, comments, declarations and processing instructions keep the depth.
        if (s.startsWith(u"<script", Qt::CaseInsensitive) || s.startsWith(u"<style", Qt::CaseInsensitive) ||
            s.startsWith(u"<!") || s.startsWith(u"<?"))
            return line(s);
        const bool closing = s.startsWith(u"</");
        const bool selfClosing = s.endsWith(u"/>");
        const QRegularExpressionMatch name = tagName().match(s);
        if (closing)
            m_depth = qMax(0, m_depth - 1);
        if (!line(s))
            return false;
        if (!closing && !selfClosing && !(name.hasMatch() && isVoidElement(name.captured(1).toLower())))
            ++m_depth;
        return true;
    }

    QString result() {
        qsizetype end = m_out.size();
        while (end > 0 && m_out.at(end - 1).isSpace())
            --end;
        m_out.truncate(end);
        return std::move(m_out);
    }

private:
    bool line(QStringView s) {
        const qsizetype indent = qsizetype(2) * m_depth;
        const qsizetype at = m_out.size();
        if (at + indent + s.size() + 1 > m_limit)
            return false;
        m_out.resize(at + indent, u' ');
        m_out.append(s);
        m_out.append(u'\n');
        return true;
    }

    QString m_out;
    qsizetype m_limit;
    int m_depth = 0;
};

// Nothing when the laid-out text would outgrow the size limit.
std::optional<QString> indentMarkup(QStringView t) {
    MarkupWriter writer(t.size(), formattedSizeLimit(t.size()));
    qsizetype done = 0;
    QRegularExpressionMatchIterator matches = markupToken().globalMatch(t);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedStart() > done && !writer.text(t.mid(done, match.capturedStart() - done)))
            return std::nullopt;
        if (!writer.token(match.capturedView()))
            return std::nullopt;
        done = match.capturedEnd();
    }
    if (done < t.size() && !writer.text(t.mid(done)))
        return std::nullopt;
    return writer.result();
}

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
    // A byte-order mark in front is no JSON, but the UTF-8 reader would skip it.
    if (formatsAsJson(head, ct) && text.at(first) != QChar::ByteOrderMark) {
        const auto ascii = [&](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i)
                if (text.at(i) >= 0x80)
                    return false;
            return true;
        };
        bool same = false;
        std::optional<QByteArray> json;
        if (ascii(0, first) && ascii(end, text.size())) {
            // The trimmed ends count as many bytes as units. Read in place where the text keeps its bytes.
            const std::optional<QByteArrayView> kept = text.utf8View();
            const QByteArray own = kept ? QByteArray() : text.toUtf8();
            const QByteArrayView utf8 = kept ? *kept : QByteArrayView(own);
            json = reindentJsonUtf8(utf8.sliced(first, utf8.size() - first - (text.size() - end)), &same,
                                    Indentation::counted);
        } else {
            json = reindentJsonUtf8(text.mid(first, end - first).toUtf8(), &same, Indentation::counted);
        }
        if (same)
            return first == 0 ? text : PackedText(text.mid(first, end - first));
        // Deep documents are mostly indentation: counted, it costs a byte or two a line.
        if (json)
            return PackedText::fromIndentedUtf8(*std::move(json)).value();
    }
    if (formatsAsMarkup(head, ct)) {
        const QString whole = text.toString();
        const QString formatted = formatBody(whole, contentType);
        if (formatted.constData() != whole.constData() && formatted != QStringView(whole).first(end))
            return PackedText(formatted);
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
        return std::nullopt;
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
