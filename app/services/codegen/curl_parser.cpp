#include "services/codegen/curl_parser.h"

#include "models/ids.h"
#include "services/http/query_encoding.h"
#include "services/http/request_service.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

namespace orvella {

namespace {

const QStringList kDataOptions = {QStringLiteral("-d"), QStringLiteral("--data"),
                                  QStringLiteral("--data-raw"), QStringLiteral("--data-binary"),
                                  QStringLiteral("--data-ascii")};
const QStringList kFormOptions = {QStringLiteral("-F"), QStringLiteral("--form"),
                                  QStringLiteral("--form-string")};
// Every option of curl 7.88 that takes a value, as `curl --help all` lists them. One we do not use must still
// consume its value, or the value would be read as the URL.
constexpr std::u16string_view kShortValueLetters = u"ACDEFHKPQTUXYbcdehmortuwxyz";
// clang-format off
constexpr std::array kLongValueNames = {
    u"abstract-unix-socket", u"alt-svc", u"aws-sigv4", u"cacert", u"capath", u"cert", u"cert-type",
    u"ciphers", u"config", u"connect-timeout", u"connect-to", u"continue-at", u"cookie", u"cookie-jar",
    u"create-file-mode", u"crlfile", u"curves", u"data", u"data-ascii", u"data-binary", u"data-raw",
    u"data-urlencode", u"delegation", u"dns-interface", u"dns-ipv4-addr", u"dns-ipv6-addr", u"dns-servers",
    u"doh-url", u"dump-header", u"egd-file", u"engine", u"etag-compare", u"etag-save", u"expect100-timeout",
    u"form", u"form-string", u"ftp-account", u"ftp-alternative-to-user", u"ftp-method", u"ftp-port",
    u"ftp-ssl-ccc-mode", u"happy-eyeballs-timeout-ms", u"header", u"help", u"hostpubmd5", u"hostpubsha256",
    u"hsts", u"interface", u"json", u"keepalive-time", u"key", u"key-type", u"krb", u"libcurl", u"limit-rate",
    u"local-port", u"login-options", u"mail-auth", u"mail-from", u"mail-rcpt", u"max-filesize", u"max-redirs",
    u"max-time", u"netrc-file", u"noproxy", u"oauth2-bearer", u"output", u"output-dir", u"parallel-max",
    u"pass", u"pinnedpubkey", u"preproxy", u"proto", u"proto-default", u"proto-redir", u"proxy",
    u"proxy-cacert", u"proxy-capath", u"proxy-cert", u"proxy-cert-type", u"proxy-ciphers", u"proxy-crlfile",
    u"proxy-header", u"proxy-key", u"proxy-key-type", u"proxy-pass", u"proxy-pinnedpubkey",
    u"proxy-service-name", u"proxy-tls13-ciphers", u"proxy-tlsauthtype", u"proxy-tlspassword",
    u"proxy-tlsuser", u"proxy-user", u"proxy1.0", u"pubkey", u"quote", u"random-file", u"range", u"rate", u"referer",
    u"request", u"request-target", u"resolve", u"retry", u"retry-delay", u"retry-max-time", u"sasl-authzid",
    u"service-name", u"socks4", u"socks4a", u"socks5", u"socks5-gssapi-service", u"socks5-hostname",
    u"speed-limit", u"speed-time", u"stderr", u"telnet-option", u"tftp-blksize", u"time-cond", u"tls-max",
    u"tls13-ciphers", u"tlsauthtype", u"tlspassword", u"tlsuser", u"trace", u"trace-ascii", u"unix-socket",
    u"upload-file", u"url", u"url-query", u"user", u"user-agent", u"write-out"
};
// clang-format on

const QStringList kMethods = {QStringLiteral("GET"),    QStringLiteral("POST"),   QStringLiteral("PUT"),
                              QStringLiteral("PATCH"),  QStringLiteral("DELETE"), QStringLiteral("HEAD"),
                              QStringLiteral("OPTIONS")};

bool isOneOf(const QString& option, std::initializer_list<const char16_t*> spellings) {
    for (const char16_t* spelling : spellings) {
        if (option == QStringView(spelling))
            return true;
    }
    return false;
}

// Reads up to `maxDigits` characters after an ANSI-C \x or \u; all of them must be hexadecimal digits.
std::optional<char32_t> hexCode(const QString& text, qsizetype from, int maxDigits, qsizetype* taken) {
    const QString digits = text.mid(from, maxDigits);
    *taken = digits.size();
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return std::nullopt;
    }
    return char32_t(digits.toUInt(nullptr, 16));
}

QString decodeFormPart(const QString& text) {
    try {
        return decodeQueryComponent(text);
    } catch (const std::exception&) {
        throw CurlParseException(CurlParseException::Reason::undecodableData, text);
    }
}

bool takesValue(const QString& option) {
    static const QSet<QString> longOptions = [] {
        QSet<QString> names;
        for (const char16_t* name : kLongValueNames)
            names.insert(QStringLiteral("--") + QString::fromUtf16(name));
        return names;
    }();
    if (option.size() == 2 && option[0] == u'-' && option[1] != u'-')
        return kShortValueLetters.find(option[1].unicode()) != std::u16string_view::npos;
    return longOptions.contains(option);
}

// An option as curl reads it, with its value when it takes one; `option` is empty for a word that is no
// option.
struct Argument {
    QString option;
    std::optional<QString> value;
};

// Long options take their value after `=` or as the next word. A word with one dash is a group of short
// options: each letter is one, and a letter that takes a value takes the rest of the group, or the next word
// when it ends the group (-sSLX PUT, -sXPOST).
QList<Argument> readArguments(const QStringList& words) {
    QList<Argument> arguments;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        auto nextWord = [&]() -> std::optional<QString> {
            return i + 1 < words.size() ? std::optional<QString>(words[++i]) : std::nullopt;
        };
        if (!word.startsWith(u'-')) {
            arguments.append({QString(), word});
        } else if (word.startsWith(u"--")) {
            const qsizetype equals = word.indexOf(u'=');
            const QString option = equals < 0 ? word : word.left(equals);
            if (!takesValue(option))
                arguments.append({option, std::nullopt});
            else
                arguments.append(
                    {option, equals < 0 ? nextWord() : std::optional<QString>(word.mid(equals + 1))});
        } else {
            for (qsizetype at = 1; at < word.size(); ++at) {
                const QString option = QStringLiteral("-") + word[at];
                if (!takesValue(option)) {
                    arguments.append({option, std::nullopt});
                    continue;
                }
                arguments.append(
                    {option, at + 1 < word.size() ? std::optional<QString>(word.mid(at + 1)) : nextWord()});
                break;
            }
        }
    }
    return arguments;
}

} // namespace

QStringList CurlParser::tokenize(const QString& input) {
    const QString text = QString(input).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const qsizetype n = text.size();
    QStringList words;
    QString word;
    bool open = false;
    qsizetype i = 0;
    auto next = [&](qsizetype at) { return at < n ? text[at] : QChar(); };

    while (i < n) {
        const QChar c = text[i];
        if ((c == u'\\' || c == u'^') && next(i + 1) == u'\n') {
            i += 2;
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (open)
                words << word;
            word.clear();
            open = false;
            ++i;
        } else if (c == u'\'') {
            open = true;
            const qsizetype close = text.indexOf(u'\'', i + 1);
            const qsizetype end = close < 0 ? n : close;
            word += QStringView(text).mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == u'$' && next(i + 1) == u'\'') {
            open = true;
            i += 2;
            while (i < n && text[i] != u'\'') {
                if (text[i] != u'\\') {
                    word += text[i++];
                    continue;
                }
                if (i + 1 >= n) {
                    word += u'\\';
                    ++i;
                    break;
                }
                const QChar escaped = text[i + 1];
                i += 2;
                if (escaped == u'n') {
                    word += u'\n';
                } else if (escaped == u't') {
                    word += u'\t';
                } else if (escaped == u'r') {
                    word += u'\r';
                } else if (escaped == u'x' || escaped == u'u') {
                    qsizetype taken = 0;
                    if (const auto code = hexCode(text, i, escaped == u'x' ? 2 : 4, &taken)) {
                        word += QChar(char16_t(*code));
                        i += taken;
                    }
                } else {
                    word += escaped;
                }
            }
            ++i; // the closing quote
        } else if (c == u'"') {
            open = true;
            ++i;
            while (i < n && text[i] != u'"') {
                const QChar escaped = next(i + 1);
                if (text[i] == u'\\' && i + 1 < n) {
                    if (escaped == u'"' || escaped == u'\\' || escaped == u'$' || escaped == u'`')
                        word += escaped;
                    else if (escaped != u'\n')
                        word += QStringView(text).mid(i, 2);
                    i += 2;
                } else {
                    word += text[i++];
                }
            }
            ++i; // the closing quote
        } else if (c == u'\\') {
            open = true;
            word += i + 1 < n ? text[i + 1] : c;
            i += 2;
        } else {
            open = true;
            word += c;
            ++i;
        }
    }
    if (open)
        words << word;
    return words;
}

SavedRequest CurlParser::parse(const QString& command, const QString& collectionId,
                               const std::optional<QString>& folderId) {
    QStringList words = tokenize(command.trimmed());
    if (!words.isEmpty() && words.first() == u"$")
        words.removeFirst();
    if (!words.isEmpty() && words.first().compare(u"curl", Qt::CaseInsensitive) == 0)
        words.removeFirst();

    std::optional<QString> method;
    std::optional<QString> url;
    QList<KeyValue> headers;
    QStringList dataPieces;
    QStringList formPieces;
    bool headFlag = false;
    bool getFlag = false;
    bool json = false;

    for (const auto& [option, value] : readArguments(words)) {
        if (option.isEmpty()) {
            if (!url)
                url = value;
        } else if (isOneOf(option, {u"-X", u"--request"})) {
            method = value ? std::optional<QString>(value->toUpper()) : std::nullopt;
        } else if (isOneOf(option, {u"-H", u"--header"})) {
            if (value) {
                const qsizetype colon = value->indexOf(u':');
                if (colon > 0)
                    headers.append(
                        KeyValue{value->left(colon).trimmed(), value->mid(colon + 1).trimmed(), true});
            }
        } else if (kDataOptions.contains(option)) {
            if (value)
                dataPieces << *value;
        } else if (option == u"--json") {
            // JSON data joins the data before it without a separator; the two headers come at the end,
            // unless the command names them itself.
            if (value) {
                if (dataPieces.isEmpty())
                    dataPieces << *value;
                else
                    dataPieces.last() += *value;
                json = true;
            }
        } else if (option == u"--data-urlencode") {
            if (value) {
                const qsizetype equals = value->indexOf(u'=');
                dataPieces << (equals < 0
                                   ? encodeQueryComponent(*value)
                                   : value->left(equals + 1) + encodeQueryComponent(value->mid(equals + 1)));
            }
        } else if (kFormOptions.contains(option)) {
            if (value)
                formPieces << *value;
        } else if (isOneOf(option, {u"-u", u"--user"})) {
            if (value)
                headers.append(KeyValue{
                    QStringLiteral("Authorization"),
                    QStringLiteral("Basic ") + QString::fromLatin1(value->toUtf8().toBase64()), true});
        } else if (isOneOf(option, {u"-b", u"--cookie"})) {
            if (value && value->contains(u'='))
                headers.append(KeyValue{QStringLiteral("Cookie"), *value, true});
        } else if (isOneOf(option, {u"-A", u"--user-agent"})) {
            if (value)
                headers.append(KeyValue{QStringLiteral("User-Agent"), *value, true});
        } else if (isOneOf(option, {u"-e", u"--referer"})) {
            if (value)
                headers.append(KeyValue{QStringLiteral("Referer"), *value, true});
        } else if (option == u"--url") {
            if (value)
                url = *value;
        } else if (isOneOf(option, {u"-I", u"--head"})) {
            headFlag = true;
        } else if (isOneOf(option, {u"-G", u"--get"})) {
            getFlag = true;
        }
    }

    if (json) {
        for (const QString& name : {QStringLiteral("Content-Type"), QStringLiteral("Accept")}) {
            const bool named = std::any_of(headers.cbegin(), headers.cend(), [&](const KeyValue& header) {
                return header.key.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (!named)
                headers.append(KeyValue{name, QStringLiteral("application/json"), true});
        }
    }

    if (!url || url->isEmpty())
        throw CurlParseException();
    QString target = *url;
    if (!target.contains(QStringLiteral("://")))
        target.prepend(QStringLiteral("https://"));
    if (getFlag && !dataPieces.isEmpty()) {
        target += (target.contains(u'?') ? u'&' : u'?') + dataPieces.join(u'&');
        dataPieces.clear();
    }

    QString contentType;
    bool hasContentType = false;
    for (const KeyValue& header : headers) {
        if (header.key.toLower() == u"content-type") {
            contentType = header.value.toLower();
            hasContentType = true;
            break;
        }
    }

    SavedRequest request = SavedRequest::blank(collectionId, folderId, QString());
    if (!formPieces.isEmpty()) {
        request.bodyType = QStringLiteral("form-data");
        for (const QString& piece : formPieces) {
            const qsizetype equals = piece.indexOf(u'=');
            if (equals >= 0)
                request.formBody.append(KeyValue{piece.left(equals), piece.mid(equals + 1), true});
        }
    } else if (!dataPieces.isEmpty()) {
        const QString body = dataPieces.join(u'&');
        const bool isJson = hasContentType ? contentType.contains(u"json") : [&] {
            for (QChar c : body) {
                if (!c.isSpace())
                    return c == u'{' || c == u'[';
            }
            return false;
        }();
        const bool isUrlEncoded =
            hasContentType ? contentType.contains(u"x-www-form-urlencoded") : !isJson && body.contains(u'=');
        if (isUrlEncoded) {
            request.bodyType = QStringLiteral("x-www-form-urlencoded");
            for (const QString& piece : body.split(u'&', Qt::SkipEmptyParts)) {
                const qsizetype equals = piece.indexOf(u'=');
                const QString key = equals < 0 ? piece : piece.left(equals);
                const QString value = equals < 0 ? QString() : piece.mid(equals + 1);
                request.formBody.append(KeyValue{decodeFormPart(key), decodeFormPart(value), true});
            }
        } else {
            request.bodyType = QStringLiteral("raw");
            request.rawBody = body;
            if (contentType.contains(u"xml"))
                request.rawLanguage = QStringLiteral("xml");
            else if (contentType.contains(u"html"))
                request.rawLanguage = QStringLiteral("html");
            else if (isJson)
                request.rawLanguage = QStringLiteral("json");
            else
                request.rawLanguage = QStringLiteral("text");
        }
    }

    QString finalMethod = method                        ? *method
                          : headFlag                    ? QStringLiteral("HEAD")
                          : request.bodyType == u"none" ? QStringLiteral("GET")
                                                        : QStringLiteral("POST");
    if (!kMethods.contains(finalMethod))
        finalMethod = QStringLiteral("GET");

    request.method = finalMethod;
    request.url = target;
    request.headers = headers;
    request.params = parseUrlParams(target);
    request.name = _nameFor(target);
    return request;
}

QString CurlParser::_nameFor(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return url;
    const QString path = parsed.path(QUrl::FullyEncoded);
    const QString name = parsed.host(QUrl::FullyEncoded) + (path == u"/" ? QString() : path);
    return name.left(60);
}

} // namespace orvella
