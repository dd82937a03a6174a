/*
 * Turns the URL text a user edits, with its {{name}} references, into the URL to send or to show,
 * and converts between its query and a list of parameter rows. The scan for references drives both
 * the substitution and the check that decides whether a URL can be shown in parsed form. The two
 * query functions work on the raw text alone, so references and percent escapes pass through them
 * untouched.
 */
#include "services/request_service.h"

#include "i18n/i18n.h"
#include "models/errors.h"
#include "models/key_value.h"

namespace orvella {

namespace {

// White space as the reference syntax understands it (the ECMAScript \s class).
bool isReferenceSpace(QChar c) {
    // QChar::isSpace counts U+0085 as a space and U+FEFF not; \s has it the other way round.
    return c.unicode() == 0xFEFF || (c.unicode() != 0x85 && c.isSpace());
}

struct VariableReference {
    qsizetype start = -1; // position of the opening braces
    qsizetype end = -1;   // position after the closing braces
    QString name;
};

// The first reference at or after `from`: "{{", optional blanks, a name without braces, optional blanks,
// "}}". A hand-written scan of the backtracking pattern \{\{\s*([^{}]+?)\s*\}\}: linear on any input,
// where the regular expression is quadratic on long runs of blanks.
VariableReference nextReference(const QString& text, qsizetype from) {
    const qsizetype size = text.size();
    qsizetype open = text.indexOf(QLatin1String("{{"), from);
    while (open >= 0) {
        const qsizetype contentStart = open + 2;
        qsizetype brace = contentStart;
        while (brace < size && text[brace] != u'{' && text[brace] != u'}')
            ++brace;
        // The name must run up to two closing braces. In "{{{a}}" the scan from 0 stops at once on
        // the third brace; the search goes on at 1 and finds "{{a}}" there.
        const bool closed = brace + 1 < size && text[brace] == u'}' && text[brace + 1] == u'}';
        if (closed && brace > contentStart) {
            qsizetype nameStart = contentStart;
            while (nameStart < brace && isReferenceSpace(text[nameStart]))
                ++nameStart;
            qsizetype nameEnd = brace;
            while (nameEnd > nameStart && isReferenceSpace(text[nameEnd - 1]))
                --nameEnd;
            // Blanks only: the name is one character, the last one.
            if (nameStart == nameEnd)
                nameStart = brace - 1, nameEnd = brace;
            // For "{{ id }}" the scan stops at 6, the name is cut to 3..5, and the result is start
            // 0, end 8, name "id".
            return {open, brace + 2, text.mid(nameStart, nameEnd - nameStart)};
        }
        // No reference opens inside the brace-free run just scanned.
        open = text.indexOf(QLatin1String("{{"), qMax(open + 1, brace - 1));
    }
    return {};
}

} // namespace

QString resolveVariables(const QString& text, const VariableMap& variables) {
    if (variables.isEmpty())
        return text;
    QString out;
    qsizetype copied = 0;
    // An unknown name only moves the search on. `copied` stays behind, so the reference goes out
    // unchanged with the next stretch of plain text: with just b = 1, "{{a}}/{{b}}" gives "{{a}}/"
    // and then "1".
    for (VariableReference ref = nextReference(text, 0); ref.start >= 0; ref = nextReference(text, ref.end)) {
        const auto value = variables.constFind(ref.name);
        if (value == variables.cend())
            continue;
        out += QStringView(text).mid(copied, ref.start - copied);
        out += *value;
        copied = ref.end;
    }
    // A reference ends at 5 at the earliest, so 0 means that nothing was replaced.
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

QUrl buildUri(const QString& url, const VariableMap& variables) {
    QString text = resolveVariables(url.trimmed(), variables);
    // Tested after the substitution, so a URL that is only a reference to an empty value is
    // refused too.
    if (text.isEmpty())
        throw FormatError(t(QStringLiteral("rs.empty_url")));
    // Without a scheme in front, "localhost:8080/a" would be parsed with "localhost" as its
    // scheme.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("http://"));
    QUrl uri(text, QUrl::TolerantMode);
    if (!uri.isValid())
        throw FormatError(uri.errorString());
    const QString scheme = uri.scheme();
    if ((scheme == QLatin1String("http") && uri.port() == 80) ||
        (scheme == QLatin1String("https") && uri.port() == 443))
        uri.setPort(-1);
    return uri;
}

QString displayUrl(const QString& url, const VariableMap& variables) {
    const QString resolved = resolveVariables(url.trimmed(), variables);
    // Looks at the resolved text, so a reference that a variable's value brought in counts as
    // unresolved too.
    if (nextReference(resolved, 0).start >= 0)
        return resolved;
    return buildUri(url, variables).toString(QUrl::FullyEncoded);
}

QString buildUrlWithParams(const QString& url, const QList<KeyValue>& params) {
    const qsizetype question = url.indexOf(u'?');
    const QString base = question < 0 ? url : url.left(question);
    QStringList pieces;
    for (const KeyValue& row : params) {
        const QString key = row.key.trimmed();
        // Rows left out here are not in the URL, so parseUrlParams cannot bring them back.
        if (!row.enabled || key.isEmpty())
            continue;
        // A row without a value is written as its bare key, so "a=" read by parseUrlParams is
        // written back as "a".
        pieces << (row.value.isEmpty() ? key : key + u'=' + row.value);
    }
    if (pieces.isEmpty())
        return base;
    return base + u'?' + pieces.join(u'&');
}

QList<KeyValue> parseUrlParams(const QString& url) {
    QList<KeyValue> rows;
    const qsizetype question = url.indexOf(u'?');
    if (question < 0)
        return rows;
    const QStringList pieces = url.mid(question + 1).split(u'&', Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const qsizetype equals = piece.indexOf(u'=');
        KeyValue row;
        // Splits at the first equals sign: "q=a=b" gives the key "q" and the value "a=b".
        row.key = equals < 0 ? piece : piece.left(equals);
        row.value = equals < 0 ? QString() : piece.mid(equals + 1);
        row.enabled = true;
        rows << row;
    }
    return rows;
}

} // namespace orvella
