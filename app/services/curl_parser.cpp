/*
 * Turns a pasted cURL command into a SavedRequest in two stages. tokenize splits the text into
 * words the way a shell would, then parse walks the words once and only collects: method, URL,
 * headers, data pieces and form pieces. The request is built after the walk, because the body
 * type, the query and the default method depend on the options together, whatever order they came
 * in. Unknown options are passed over silently, while a missing URL or form data that cannot be
 * decoded ends in CurlParseException.
 */
#include "services/curl_parser.h"

#include "models/ids.h"
#include "services/query_encoding.h"
#include "services/request_service.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace orvella {

namespace {

// These share one branch in parse that keeps the value as written. --data-urlencode and --json
// have their own branches because they change the value or the way it joins the others.
const QStringList kDataOptions = {QStringLiteral("-d"), QStringLiteral("--data"),
                                  QStringLiteral("--data-raw"), QStringLiteral("--data-binary"),
                                  QStringLiteral("--data-ascii")};
const QStringList kFormOptions = {QStringLiteral("-F"), QStringLiteral("--form"),
                                  QStringLiteral("--form-string")};
// Options that take a value we have no use for; the value must still be skipped.
const QSet<QString> kSkippedValueOptions = {QStringLiteral("-o"),
                                            QStringLiteral("--output"),
                                            QStringLiteral("-m"),
                                            QStringLiteral("--max-time"),
                                            QStringLiteral("--connect-timeout"),
                                            QStringLiteral("-x"),
                                            QStringLiteral("--proxy"),
                                            QStringLiteral("--retry"),
                                            QStringLiteral("-w"),
                                            QStringLiteral("--write-out"),
                                            QStringLiteral("--cacert"),
                                            QStringLiteral("--cert"),
                                            QStringLiteral("--key"),
                                            QStringLiteral("-E"),
                                            QStringLiteral("-c"),
                                            QStringLiteral("--cookie-jar"),
                                            QStringLiteral("--limit-rate"),
                                            QStringLiteral("-T"),
                                            QStringLiteral("--upload-file"),
                                            QStringLiteral("--resolve"),
                                            QStringLiteral("--interface"),
                                            QStringLiteral("-K"),
                                            QStringLiteral("--config"),
                                            QStringLiteral("-D"),
                                            QStringLiteral("--dump-header")};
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

// Turns any decoding failure into the parser's own exception, so callers of parse need to expect
// only one type for bad form data.
QString decodeFormPart(const QString& text) {
    try {
        return decodeQueryComponent(text);
    } catch (const std::exception&) {
        throw CurlParseException(CurlParseException::Reason::undecodableData, text);
    }
}

// Short options that take a value, which may also be written attached to them (-XPOST, -d'a=1').
bool takesValue(const QString& option) {
    // parse asks only about the first two characters of a word, so long option names have no place
    // here, and the long ones in kSkippedValueOptions never match.
    static const QSet<QString> handled = {QStringLiteral("-X"), QStringLiteral("-H"), QStringLiteral("-d"),
                                          QStringLiteral("-F"), QStringLiteral("-u"), QStringLiteral("-b"),
                                          QStringLiteral("-A"), QStringLiteral("-e")};
    return handled.contains(option) || kSkippedValueOptions.contains(option);
}

} // namespace

// Walks the text once, choosing a branch by the character at i. Quoted and bare pieces that touch
// form one word, so a'b'"c" gives abc. A quote that is never closed runs to the end of the text
// instead of failing.
QStringList CurlParser::tokenize(const QString& input) {
    // With line ends reduced to \n, the continuation test below has to look at one character only.
    const QString text = QString(input).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const qsizetype n = text.size();
    QStringList words;
    QString word;
    // Says that a word has begun, even if it is still empty; without it the '' in -d '' would
    // vanish and -d would take the following word as its value.
    bool open = false;
    qsizetype i = 0;
    // Past the end this gives a null character, which equals none of the characters it is compared
    // with.
    auto next = [&](qsizetype at) { return at < n ? text[at] : QChar(); };

    while (i < n) {
        const QChar c = text[i];
        // A continuation drops both characters without ending the word. It has to be tested before
        // the plain backslash branch, which would put the newline into the word.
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
            // Nothing is escaped inside single quotes, so the next quote closes them. Without one,
            // end is n and i moves past the text, which stops the loop.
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
                // Moving past the escaped character here keeps the quote in \' from ending the
                // loop.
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
                    // In double quotes a backslash is removed only before these four characters.
                    // "a\nb" keeps its backslash and its n, while a backslash before a real line
                    // end disappears together with it.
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
    // The last word usually has no blank after it to close it.
    if (open)
        words << word;
    return words;
}

SavedRequest CurlParser::parse(const QString& command, const QString& collectionId,
                               const std::optional<QString>& folderId) {
    QStringList words = tokenize(command.trimmed());
    // A "$" standing alone at the start is the prompt copied along with the command.
    if (!words.isEmpty() && words.first() == u"$")
        words.removeFirst();
    if (!words.isEmpty() && words.first().compare(u"curl", Qt::CaseInsensitive) == 0)
        words.removeFirst();

    std::optional<QString> method;
    std::optional<QString> url;
    QList<KeyValue> headers;
    // Repeated data options are kept apart here and joined with "&" after the walk, as curl does.
    QStringList dataPieces;
    QStringList formPieces;
    bool headFlag = false;
    bool getFlag = false;
    bool json = false;

    for (qsizetype i = 0; i < words.size(); ++i) {
        QString option = words[i];
        std::optional<QString> inlineValue;
        if (option.startsWith(u"--") && option.contains(u'=')) {
            // Only the first "=" separates, so --data=a=1 gives the option --data and the value
            // a=1.
            const qsizetype equals = option.indexOf(u'=');
            inlineValue = option.mid(equals + 1);
            option.truncate(equals);
        } else if (option.size() > 2 && option.startsWith(u'-') && option[1] != u'-' &&
                   takesValue(option.left(2))) {
            // -XPOST becomes -X with the value POST. Grouped flags such as -sS stay whole, because
            // -s takes no value, and are then ignored.
            inlineValue = option.mid(2);
            option.truncate(2);
        }
        // Consumes the next word unless the value was inline.
        auto takeValue = [&]() -> std::optional<QString> {
            if (inlineValue)
                return inlineValue;
            // Advancing the loop's own index keeps a value from being read again as an option or
            // as the URL. An option at the end of the command without a value gets none, and the
            // branches below cope with that.
            if (i + 1 < words.size())
                return words[++i];
            return std::nullopt;
        };

        if (isOneOf(option, {u"-X", u"--request"})) {
            const auto value = takeValue();
            method = value ? std::optional<QString>(value->toUpper()) : std::nullopt;
        } else if (isOneOf(option, {u"-H", u"--header"})) {
            if (const auto value = takeValue()) {
                // Splits at the first colon, so "Host: a:8080" keeps its port in the value. Text
                // without a name before the colon is dropped.
                const qsizetype colon = value->indexOf(u':');
                if (colon > 0)
                    headers.append(
                        KeyValue{value->left(colon).trimmed(), value->mid(colon + 1).trimmed(), true});
            }
        } else if (kDataOptions.contains(option)) {
            if (const auto value = takeValue())
                dataPieces << *value;
        } else if (option == u"--json") {
            // JSON data joins the data before it without a separator; the two headers come at the end,
            // unless the command names them itself.
            if (const auto value = takeValue()) {
                if (dataPieces.isEmpty())
                    dataPieces << *value;
                else
                    dataPieces.last() += *value;
                json = true;
            }
        } else if (option == u"--data-urlencode") {
            if (const auto value = takeValue()) {
                const qsizetype equals = value->indexOf(u'=');
                // Only the part after the first "=" is encoded, and text without "=" is encoded
                // whole. If the body turns out to be URL-encoded the form rows are decoded again
                // below; a raw body or a query keeps the encoded text.
                dataPieces << (equals < 0
                                   ? encodeQueryComponent(*value)
                                   : value->left(equals + 1) + encodeQueryComponent(value->mid(equals + 1)));
            }
        } else if (kFormOptions.contains(option)) {
            if (const auto value = takeValue())
                formPieces << *value;
        } else if (isOneOf(option, {u"-u", u"--user"})) {
            // The Basic scheme is the base64 of user:password, so a:b gives "Basic YTpi".
            if (const auto value = takeValue())
                headers.append(KeyValue{
                    QStringLiteral("Authorization"),
                    QStringLiteral("Basic ") + QString::fromLatin1(value->toUtf8().toBase64()), true});
        } else if (isOneOf(option, {u"-b", u"--cookie"})) {
            // Without "=" curl takes the value as the name of a cookie file, so no header is made
            // from it; the word is consumed all the same.
            if (const auto value = takeValue(); value && value->contains(u'='))
                headers.append(KeyValue{QStringLiteral("Cookie"), *value, true});
        } else if (isOneOf(option, {u"-A", u"--user-agent"})) {
            if (const auto value = takeValue())
                headers.append(KeyValue{QStringLiteral("User-Agent"), *value, true});
        } else if (isOneOf(option, {u"-e", u"--referer"})) {
            if (const auto value = takeValue())
                headers.append(KeyValue{QStringLiteral("Referer"), *value, true});
        } else if (option == u"--url") {
            if (const auto value = takeValue())
                url = *value;
        } else if (isOneOf(option, {u"-I", u"--head"})) {
            headFlag = true;
        } else if (isOneOf(option, {u"-G", u"--get"})) {
            getFlag = true;
        } else if (kSkippedValueOptions.contains(option)) {
            // Taken only to be thrown away; otherwise out.json in "-o out.json" would be picked up
            // below as the URL.
            takeValue();
        } else if (!option.startsWith(u'-') && !url) {
            // The first bare word becomes the URL and later ones are ignored, though --url can
            // still replace it. A new option that takes a value needs a branch above or an entry
            // in kSkippedValueOptions, or its value could land here.
            url = words[i];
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
    // -G moves the data into the query: a URL ending in ?x=1 with -d y=2 -d z=3 ends in
    // ?x=1&y=2&z=3. Clearing the pieces leaves the request without a data body, so the method
    // falls back to GET.
    if (getFlag && !dataPieces.isEmpty()) {
        target += (target.contains(u'?') ? u'&' : u'?') + dataPieces.join(u'&');
        dataPieces.clear();
    }

    QString contentType;
    bool hasContentType = false;
    // The first Content-Type header decides, and it outranks any guess made from the body's text.
    for (const KeyValue& header : headers) {
        if (header.key.toLower() == u"content-type") {
            contentType = header.value.toLower();
            hasContentType = true;
            break;
        }
    }

    SavedRequest request = SavedRequest::blank(collectionId, folderId, QString());
    // Form pieces win over data pieces if a command has both. A piece without "=" has no field
    // name to store and is left out.
    if (!formPieces.isEmpty()) {
        request.bodyType = QStringLiteral("form-data");
        for (const QString& piece : formPieces) {
            const qsizetype equals = piece.indexOf(u'=');
            if (equals >= 0)
                request.formBody.append(KeyValue{piece.left(equals), piece.mid(equals + 1), true});
        }
    } else if (!dataPieces.isEmpty()) {
        const QString body = dataPieces.join(u'&');
        // Without a Content-Type header, a body whose first non-blank character is "{" or "["
        // counts as JSON; an empty or blank body doesn't.
        const bool isJson = hasContentType ? contentType.contains(u"json") : [&] {
            for (QChar c : body) {
                if (!c.isSpace())
                    return c == u'{' || c == u'[';
            }
            return false;
        }();
        // With no header, a=1&b=2 becomes form rows, {"q":"a=b"} stays raw because JSON is ruled
        // out first, and plain hello stays raw for lack of "=".
        const bool isUrlEncoded =
            hasContentType ? contentType.contains(u"x-www-form-urlencoded") : !isJson && body.contains(u'=');
        if (isUrlEncoded) {
            request.bodyType = QStringLiteral("x-www-form-urlencoded");
            for (const QString& piece : body.split(u'&', Qt::SkipEmptyParts)) {
                const qsizetype equals = piece.indexOf(u'=');
                const QString key = equals < 0 ? piece : piece.left(equals);
                const QString value = equals < 0 ? QString() : piece.mid(equals + 1);
                // Decoding comes after both splits, so an encoded "&" or "=" stays inside its key
                // or value instead of separating.
                request.formBody.append(KeyValue{decodeFormPart(key), decodeFormPart(value), true});
            }
        } else {
            request.bodyType = QStringLiteral("raw");
            request.rawBody = body;
            // XML is tested before HTML, so application/xhtml+xml counts as xml. Without a header
            // only json or text can result.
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

    // An explicit -X wins, then -I, then the presence of a body; a body type still at "none" means
    // that no body was collected.
    QString finalMethod = method                        ? *method
                          : headFlag                    ? QStringLiteral("HEAD")
                          : request.bodyType == u"none" ? QStringLiteral("GET")
                                                        : QStringLiteral("POST");
    if (!kMethods.contains(finalMethod))
        finalMethod = QStringLiteral("GET");

    request.method = finalMethod;
    request.url = target;
    request.headers = headers;
    // Read from the final target, so parameters that -G moved into the query appear here as well
    // as in the URL.
    request.params = parseUrlParams(target);
    request.name = _nameFor(target);
    return request;
}

// Builds the name from host and path, leaving out scheme, port and query, and cuts it to 60
// characters. A URL that QUrl refuses in strict mode, or one without a host, is returned whole and
// uncut.
QString CurlParser::_nameFor(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return url;
    const QString path = parsed.path(QUrl::FullyEncoded);
    // A bare "/" is left off, so the root of example.com is named example.com.
    const QString name = parsed.host(QUrl::FullyEncoded) + (path == u"/" ? QString() : path);
    return name.left(60);
}

} // namespace orvella
