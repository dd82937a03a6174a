/*
 * Replaces secrets in auth settings, bodies and URLs with a fixed marker. A value counts as secret
 * by its name, matched against one pattern, or by its place, as with four of the auth fields and
 * the password in a URL. A body is sorted by its first characters and given to a scan for that
 * kind of text. Those scans call back into the name and literal checks here, so a change to either
 * check affects every kind of body as well.
 */
#include "services/interchange/export_redactor.h"

#include "services/interchange/body_redaction.h"

#include <QRegularExpression>
#include <QStringList>

namespace orvella {

namespace {

const QRegularExpression& sensitiveNamePattern() {
    // Most words match anywhere in a name. The short ones, "key", "pass" and "sig", need a
    // separator or an end of the name on both sides, so "x-key" matches and "monkey" does not.
    // "code" must be the whole name. "auth" is refused before "or" unless "iz" follows:
    // "authorization" matches, "author" does not.
    static const QRegularExpression pattern(
        QStringLiteral(R"(token|secret|passw|pwd|passcode|passphrase|apikey|api[-_ ]?key|access[-_ ]?key|)"
                       R"((^|[-_.\s\[])(key|pass|sig)(\z|[-_.\s\]])|^code\z|auth(?!or(?!iz))|bearer|)"
                       R"(credential|cookie|session|signature|private|jwt|csrf|xsrf|assertion)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// A scheme and "://": where user information may follow.
const QRegularExpression& schemePattern() {
    // The possessive "*+" gives up at once when no "://" follows, which saves pointless
    // backtracking on long text without a scheme.
    static const QRegularExpression pattern(QStringLiteral(R"(^[a-zA-Z][a-zA-Z0-9+.\-]*+://)"));
    return pattern;
}

// "dbPass" read as "db_Pass", so that words joined in camel case count as words.
QString camelCaseWords(const QString& name) {
    QString words;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (i > 0 && name[i].isUpper() && (name[i - 1].isLower() || name[i - 1].isDigit()))
            words += u'_';
        words += name[i];
    }
    return words;
}

QString hideLiteral(const QString& value) {
    return ExportRedactor::_isLiteral(value) ? ExportRedactor::marker : value;
}

// Lines of "name<separator>value" (token request headers, extra parameters): a sensitive name keeps its
// text before the separator and gets the marker.
QString redactLines(const QString& lines, QChar separator, const QString& joint) {
    QStringList out;
    for (const QString& line : lines.split(u'\n')) {
        // Only the first separator splits the line, so a value may contain more of them. The test
        // below needs at least one character before it.
        const qsizetype at = line.indexOf(separator);
        if (at > 0 && ExportRedactor::isSensitiveName(line.left(at).trimmed()) &&
            ExportRedactor::_isLiteral(line.mid(at + 1).trimmed()))
            out << line.left(at) + joint + ExportRedactor::marker;
        else
            out << line;
    }
    return out.join(u'\n');
}

} // namespace

const QString ExportRedactor::marker = QStringLiteral("[HIDDEN]");

bool ExportRedactor::isSensitiveName(const QString& name) {
    if (sensitiveNamePattern().match(name).hasMatch())
        return true;
    // "dbPass" fails as written, because "pass" touches the "b", but matches as "db_Pass".
    // Splitting only ever adds characters, so equal sizes mean the name is unchanged and needs no
    // second match.
    const QString words = camelCaseWords(name);
    return words.size() != name.size() && sensitiveNamePattern().match(words).hasMatch();
}

bool ExportRedactor::_isLiteral(const QString& value) {
    // An empty value has nothing to hide, and text such as "Bearer {{token}}" is kept as it
    // stands.
    return !value.isEmpty() && !value.contains(QStringLiteral("{{"));
}

QString ExportRedactor::value(const QString& name, const QString& value) {
    return isSensitiveName(name) && _isLiteral(value) ? marker : value;
}

AuthConfig ExportRedactor::auth(const AuthConfig& config) {
    AuthConfigChanges changes;
    changes.token = hideLiteral(config.token());
    changes.password = hideLiteral(config.password());
    changes.keyValue = hideLiteral(config.keyValue());
    changes.clientSecret = hideLiteral(config.clientSecret());
    changes.tokenHeaders = redactLines(config.tokenHeaders(), u':', QStringLiteral(": "));
    changes.extra = redactLines(config.extra(), u'=', QStringLiteral("="));
    changes.tokenBody = body(config.tokenBody());
    return config.copyWith(changes);
}

// The trimmed view serves only to choose the scan. The scan gets the full text, so a byte-order
// mark and outer blanks survive.
QString ExportRedactor::body(const QString& text) {
    // A leading byte-order mark is kept in the text but does not hide what kind of body follows it.
    const QStringView content = QStringView(text).mid(text.startsWith(QChar(0xFEFF)) ? 1 : 0).trimmed();
    // JSON served with a prefix against cross-site script inclusion.
    if (content.startsWith(u'{') || content.startsWith(u'[') || content.startsWith(u")]}'"))
        return jsonBody(text);
    if (content.startsWith(u'<'))
        return xmlBody(text);
    return textBody(text);
}

QString ExportRedactor::jsonBody(const QString& text) {
    return hideJsonValues(text);
}

QString ExportRedactor::xmlBody(const QString& text) {
    return hideMarkupValues(text);
}

QString ExportRedactor::textBody(const QString& text) {
    return hideNameValuePairs(text);
}

QString ExportRedactor::url(const QString& text) {
    QString result = text;
    // User information ends at the last "@" before the path, query or fragment; the password is what
    // follows its first ":".
    if (const QRegularExpressionMatch scheme = schemePattern().match(text); scheme.hasMatch()) {
        const qsizetype hostStart = scheme.capturedEnd();
        qsizetype authorityEnd = hostStart;
        while (authorityEnd < text.size() && !QStringLiteral("/?#").contains(text[authorityEnd]) &&
               !text[authorityEnd].isSpace())
            ++authorityEnd;
        const qsizetype at = QStringView(text).first(authorityEnd).lastIndexOf(u'@');
        const qsizetype colon = at > hostStart ? text.indexOf(u':', hostStart) : -1;
        if (colon > hostStart && colon < at)
            result = text.first(colon + 1) + marker + text.sliced(at);
    }
    // Searched in `result`, since hiding the password may have shifted every later position.
    const qsizetype question = result.indexOf(u'?');
    if (question < 0)
        return result;
    QStringList pieces = result.mid(question + 1).split(u'&');
    for (QString& piece : pieces) {
        const qsizetype equals = piece.indexOf(u'=');
        if (equals < 0)
            continue;
        // The name is decoded only for the check and written back as it was.
        const QString name = piece.left(equals);
        if (isSensitiveName(decodedQueryNameOrRaw(name)) && _isLiteral(piece.mid(equals + 1)))
            piece = name + u'=' + marker;
    }
    return result.left(question + 1) + pieces.join(u'&');
}

QString ExportRedactor::strip(const QString& text) {
    // Removes every occurrence, so a value that was hidden whole becomes empty.
    return QString(text).remove(marker);
}

} // namespace orvella
