#include "services/interchange/export_redactor.h"

#include "services/http/query_encoding.h"

#include <QRegularExpression>
#include <QStringList>

#include <exception>

namespace orvella {

namespace {

// Body patterns are possessive: PCRE2's JIT stack stops matching silently on long values otherwise.
// A backslash escape takes any character but a line terminator, as the pattern's original dialect does.
const QRegularExpression& jsonPairPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"re(("(?:[^"\\]++|\\[^\n\r\x{2028}\x{2029}])*+"\s*+:\s*+)"((?:[^"\\]++|\\[^\n\r\x{2028}\x{2029}])*+)")re"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& xmlElementPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"re((<([A-Za-z_][A-Za-z0-9_:.\-]*+)(?:\s[^>]*+)?>)([^<>]++)(</\2>))re"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& sensitiveNamePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(token|secret|passw|pwd|passcode|apikey|api[-_ ]?key|access[-_ ]?key|)"
                       R"((^|[-_.\s\[])key(\z|[-_.\s\]])|auth(?!or(?!iz))|bearer|credential|cookie|session|)"
                       R"(signature|private|jwt|csrf|xsrf)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& userInfoPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([a-zA-Z][a-zA-Z0-9+.\-]*+://[^/@:?#\s]++):[^@/?#\s]*+@)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Replaces every match left to right with what `replace` makes of it.
template <typename Replace>
QString replaceMatches(const QString& text, const QRegularExpression& pattern, Replace replace) {
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += replace(match);
        last = match.capturedEnd();
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

QString hideLiteral(const QString& value) {
    return ExportRedactor::_isLiteral(value) ? ExportRedactor::marker : value;
}

QString redactTokenHeaders(const QString& lines) {
    QStringList out;
    for (const QString& line : lines.split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && ExportRedactor::isSensitiveName(line.left(colon).trimmed()) &&
            ExportRedactor::_isLiteral(line.mid(colon + 1).trimmed()))
            out << line.left(colon) + QStringLiteral(": ") + ExportRedactor::marker;
        else
            out << line;
    }
    return out.join(u'\n');
}

QString decodedNameOrRaw(const QString& name) {
    try {
        return decodeQueryComponent(name);
    } catch (const std::exception&) {
        return name;
    }
}

} // namespace

const QString ExportRedactor::marker = QStringLiteral("[HIDDEN]");

bool ExportRedactor::isSensitiveName(const QString& name) {
    return sensitiveNamePattern().match(name).hasMatch();
}

bool ExportRedactor::_isLiteral(const QString& value) {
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
    changes.tokenHeaders = redactTokenHeaders(config.tokenHeaders());
    changes.tokenBody = body(config.tokenBody());
    return config.copyWith(changes);
}

QString ExportRedactor::body(const QString& text) {
    // A leading byte-order mark is kept in the text but does not hide what kind of body follows it.
    const QStringView content = text.startsWith(QChar(0xFEFF)) ? QStringView(text).mid(1) : QStringView(text);
    for (QChar c : content) {
        if (c.isSpace())
            continue;
        if (c == u'{' || c == u'[')
            return jsonBody(text);
        if (c == u'<')
            return xmlBody(text);
        break;
    }
    return text;
}

QString ExportRedactor::jsonBody(const QString& text) {
    return replaceMatches(text, jsonPairPattern(), [](const QRegularExpressionMatch& match) {
        const QString head = match.captured(1);
        const QString name = head.mid(1, head.lastIndexOf(u'"') - 1);
        if (isSensitiveName(name) && _isLiteral(match.captured(2)))
            return head + u'"' + marker + u'"';
        return match.captured(0);
    });
}

QString ExportRedactor::xmlBody(const QString& text) {
    return replaceMatches(text, xmlElementPattern(), [](const QRegularExpressionMatch& match) {
        if (isSensitiveName(match.captured(2)) && _isLiteral(match.captured(3).trimmed()))
            return match.captured(1) + marker + match.captured(4);
        return match.captured(0);
    });
}

QString ExportRedactor::url(const QString& text) {
    QString result = replaceMatches(text, userInfoPattern(), [](const QRegularExpressionMatch& match) {
        return match.captured(1) + u':' + marker + u'@';
    });
    const qsizetype question = result.indexOf(u'?');
    if (question < 0)
        return result;
    QStringList pieces = result.mid(question + 1).split(u'&');
    for (QString& piece : pieces) {
        const qsizetype equals = piece.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString name = piece.left(equals);
        if (isSensitiveName(decodedNameOrRaw(name)) && _isLiteral(piece.mid(equals + 1)))
            piece = name + u'=' + marker;
    }
    return result.left(question + 1) + pieces.join(u'&');
}

QString ExportRedactor::strip(const QString& text) {
    return QString(text).remove(marker);
}

} // namespace orvella
