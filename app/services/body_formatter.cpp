/*
 * Lays out a message body for reading, as JSON or as markup, and returns it untouched when neither
 * fits. The content type decides; only when it is empty does the first character of the body.
 * Markup is cut into tokens by one regular expression, and MarkupWriter puts each on its own line,
 * indented by the number of open elements.
 */
#include "services/body_formatter.h"

#include "services/json_reindenter.h"

#include <QRegularExpression>

namespace orvella {

namespace {

// A whole script or style element, a comment, any other tag, or a run of text. Possessive forms of
// <(script|style)\b[\s\S]*?</\1\s*>|<!--[\s\S]*?-->|<[^>]+>|[^<]+ so that long bodies never exhaust the
// matcher's stack.
const QRegularExpression& markupToken() {
    // The order of the alternatives matters. Scripts and comments come before the general tag,
    // which would end at the first ">", for example inside <!-- a > b -->. Within a script a "<"
    // is accepted unless it begins the matching end tag, so a<b stays part of the script.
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
    // These elements have no end tag. Counted as open, each <br> would push the rest of the body
    // one level deeper.
    static const QStringList voidElements = {
        QStringLiteral("area"),  QStringLiteral("base"), QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr")};
    return voidElements.contains(name);
}

class MarkupWriter {
public:
    // Text at the current depth; a stray "<" that starts no token is written the same way.
    void text(QStringView token) {
        const QStringView s = token.trimmed();
        if (!s.isEmpty())
            line(s);
    }

    void token(QStringView token) {
        const QStringView s = token.trimmed();
        if (s.isEmpty())
            return;
        if (!s.startsWith(u'<')) {
            line(s);
            return;
        }
        // Scripts, styles, comments, declarations and processing instructions keep the depth.
        const QString head = s.left(7).toString().toLower();
        if (head.startsWith(QLatin1String("<script")) || head.startsWith(QLatin1String("<style")) ||
            head.startsWith(QLatin1String("<!")) || head.startsWith(QLatin1String("<?"))) {
            line(s);
            return;
        }
        const bool closing = s.startsWith(QLatin1String("</"));
        const bool selfClosing = s.endsWith(QLatin1String("/>"));
        const QRegularExpressionMatch name = tagName().match(s);
        // An end tag steps back before it is written and a start tag steps in afterwards, so the
        // two line up: <a><b>x</b></a> is indented by 0, 2, 4, 2 and 0 spaces. The lower bound of
        // 0 absorbs surplus end tags.
        if (closing)
            m_depth = qMax(0, m_depth - 1);
        line(s);
        if (!closing && !selfClosing && !(name.hasMatch() && isVoidElement(name.captured(1).toLower())))
            ++m_depth;
    }

    QString result() {
        qsizetype end = m_out.size();
        while (end > 0 && m_out.at(end - 1).isSpace())
            --end;
        m_out.truncate(end);
        // Moves the text out and leaves the writer empty, so this is the last call on it.
        return std::move(m_out);
    }

private:
    void line(QStringView s) {
        m_out.append(QString(2 * m_depth, u' '));
        m_out.append(s);
        m_out.append(u'\n');
    }

    QString m_out;
    int m_depth = 0;
};

QString indentMarkup(const QString& t) {
    MarkupWriter writer;
    qsizetype done = 0;
    QRegularExpressionMatchIterator matches = markupToken().globalMatch(t);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // The matcher skips characters that start no token. In "a < b" the "<" falls between two
        // text tokens and is written here, so nothing but white space is lost.
        if (match.capturedStart() > done)
            writer.text(QStringView(t).mid(done, match.capturedStart() - done));
        writer.token(match.capturedView());
        done = match.capturedEnd();
    }
    if (done < t.size())
        writer.text(QStringView(t).mid(done));
    return writer.result();
}

} // namespace

QString formatBody(const QString& text, const QString& contentType) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return text;
    const QString ct = contentType.toLower();
    if (ct.contains(QLatin1String("json")) || (ct.isEmpty() && (t.startsWith(u'{') || t.startsWith(u'[')))) {
        // Text that cannot be reindented as JSON falls through and, unless its type also names XML
        // or HTML, comes back as it was, outer white space included.
        if (std::optional<QString> json = reindentJson(t))
            return *std::move(json);
    }
    if (ct.contains(QLatin1String("xml")) || ct.contains(QLatin1String("html")) ||
        (ct.isEmpty() && t.startsWith(u'<')))
        return indentMarkup(t);
    return text;
}

std::optional<QString> contentTypeOf(const TextMap& headers) {
    for (const auto& [name, value] : headers) {
        // Header names ignore case in HTTP. The first match wins, and an empty value is still
        // returned as a value, unlike a missing header.
        if (name.compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace orvella
