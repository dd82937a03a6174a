#include "services/codegen/curl_parser.h"

#include "models/errors.h"
#include "services/http/query_encoding.h"
#include "services/http/request_service.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <array>
#include <string_view>

namespace orvella {

namespace {

// Data options that read a file for "@name" ("@-" for standard input); --data-raw takes "@" as text.
const QStringList kDataOptions = {QStringLiteral("-d"), QStringLiteral("--data"),
                                  QStringLiteral("--data-binary"), QStringLiteral("--data-ascii")};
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

int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    const char16_t lower = c | 0x20;
    return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

// The value of up to `maxDigits` digits of `base` from `at`, advancing `at`; none when there is no digit.
std::optional<char32_t> readNumber(const QString& text, qsizetype& at, int maxDigits, int base) {
    char32_t value = 0;
    int digits = 0;
    for (; digits < maxDigits && at < text.size(); ++digits, ++at) {
        const int digit = digitValue(text[at].unicode());
        if (digit < 0 || digit >= base)
            break;
        value = value * char32_t(base) + char32_t(digit);
    }
    return digits == 0 ? std::nullopt : std::optional<char32_t>(value);
}

// Bytes written as \x or octal escapes are UTF-8 when they form it, as a shell in a UTF-8 locale hands them
// on; bytes that do not are taken one character each, as the Latin-1 text such escapes mostly stand for.
void appendBytes(QString& word, QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    word += utf8.hasError() ? QString::fromLatin1(bytes) : decoded;
    bytes.clear();
}

void appendByte(QByteArray& bytes, char32_t byte) {
    if (byte != 0) // a NUL never reaches the program
        bytes += char(byte);
}

void appendCode(QString& word, char32_t code) {
    if (code == 0)
        return; // a NUL never reaches the program
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    word += QString::fromUcs4(&code, 1);
}

// The text of $'...' from `at` (just after the opening quote) as bash decodes it; `at` ends after the closing
// quote. An escape bash does not know keeps its backslash.
QString ansiCText(const QString& text, qsizetype& at) {
    QString word;
    QByteArray bytes;
    const qsizetype n = text.size();
    while (at < n && text[at] != u'\'') {
        if (text[at] != u'\\' || at + 1 >= n) {
            appendBytes(word, bytes);
            word += text[at++];
            continue;
        }
        const char16_t escaped = text[at + 1].unicode();
        at += 2;
        static constexpr std::pair<char16_t, char16_t> simple[] = {
            {u'a', 0x07},   {u'b', 0x08}, {u'e', 0x1B}, {u'E', 0x1B}, {u'f', 0x0C},
            {u'n', 0x0A},   {u'r', 0x0D}, {u't', 0x09}, {u'v', 0x0B}, {u'\\', u'\\'},
            {u'\'', u'\''}, {u'"', u'"'}, {u'?', u'?'}};
        const auto* plain = std::find_if(std::begin(simple), std::end(simple),
                                         [escaped](const auto& entry) { return entry.first == escaped; });
        if (plain != std::end(simple)) {
            appendBytes(word, bytes);
            word += QChar(plain->second);
        } else if (escaped >= u'0' && escaped <= u'7') {
            --at; // the escaped digit is the number's first
            appendByte(bytes, *readNumber(text, at, 3, 8) & 0xFF);
        } else if (escaped == u'x') {
            if (const auto code = readNumber(text, at, 2, 16)) {
                appendByte(bytes, *code);
            } else {
                appendBytes(word, bytes);
                word += QStringLiteral("\\x");
            }
        } else if (escaped == u'u' || escaped == u'U') {
            appendBytes(word, bytes);
            if (const auto code = readNumber(text, at, escaped == u'u' ? 4 : 8, 16))
                appendCode(word, *code);
            else
                word += u'\\' + QChar(escaped);
        } else if (escaped == u'c' && at < n && text[at] != u'\'') {
            appendBytes(word, bytes);
            const char16_t control = text[at++].toUpper().unicode();
            appendCode(word, control == u'?' ? 0x7F : control & 0x1F);
        } else {
            appendBytes(word, bytes);
            word += u'\\' + QChar(escaped);
        }
    }
    appendBytes(word, bytes);
    ++at; // the closing quote
    return word;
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
// when it ends the group (-sSLX PUT, -sXPOST). A here-document ("<<EOF") ends the command: what follows is
// standard input, not arguments.
QList<Argument> readArguments(const QStringList& words) {
    QList<Argument> arguments;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        auto nextWord = [&]() -> std::optional<QString> {
            return i + 1 < words.size() ? std::optional<QString>(words[++i]) : std::nullopt;
        };
        if (word.startsWith(QLatin1String("<<"))) {
            break;
        } else if (!word.startsWith(u'-')) {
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

// A command copied for the Windows command prompt writes its words in ^"...^".
bool isCmdCommand(const QString& text) {
    static const QRegularExpression caretQuote(QStringLiteral("(?:^|[ \t\n])\\^\""));
    return caretQuote.match(text).hasMatch();
}

// The command line that cmd hands to the program: outside its quotes a caret takes the next character as
// it is, a caret before a line feed joins the next line and takes its first character as it is, and a line
// feed ends nothing we read.
QString cmdCommandLine(const QString& text) {
    QString line;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'^' && !quoted && i + 1 < text.size()) {
            ++i;
            if (text[i] == u'\n') {
                if (i + 1 == text.size())
                    break;
                ++i;
            }
            line += text[i];
        } else {
            if (c == u'"')
                quoted = !quoted;
            line += c == u'\n' && !quoted ? QChar(u' ') : c;
        }
    }
    return line;
}

// The words of a command line as the Microsoft C runtime splits it: blanks outside quotes separate words,
// a double quote opens or closes quoting (two inside quoting give one), and backslashes are literal unless
// they come before a double quote, where each pair gives one and an odd one makes the quote literal.
QStringList runtimeWords(const QString& line) {
    QStringList words;
    QString word;
    bool open = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if ((c == u' ' || c == u'\t') && !quoted) {
            if (open)
                words << word;
            word.clear();
            open = false;
        } else if (c == u'\\') {
            qsizetype end = i;
            while (end < line.size() && line[end] == u'\\')
                ++end;
            const qsizetype count = end - i;
            open = true;
            if (end < line.size() && line[end] == u'"') {
                word += QString(count / 2, u'\\');
                if (count % 2 == 1) {
                    word += u'"';
                    i = end;
                } else {
                    i = end - 1;
                }
            } else {
                word += QString(count, u'\\');
                i = end - 1;
            }
        } else if (c == u'"') {
            open = true;
            if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                word += u'"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else {
            open = true;
            word += c;
        }
    }
    if (open)
        words << word;
    return words;
}

QStringList posixWords(const QString& text) {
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
        } else if (c == u'#' && !open) {
            // A comment, as the shell reads one at the start of a word.
            const qsizetype end = text.indexOf(u'\n', i);
            i = end < 0 ? n : end;
        } else if (c == u'\'') {
            open = true;
            const qsizetype close = text.indexOf(u'\'', i + 1);
            const qsizetype end = close < 0 ? n : close;
            word += QStringView(text).mid(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == u'$' && next(i + 1) == u'\'') {
            open = true;
            i += 2;
            word += ansiCText(text, i);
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

// The file a value names after its leading at sign ("-" for standard input), or none.
std::optional<QString> fileOf(const QString& value) {
    return value.startsWith(u'@') ? std::optional<QString>(value.mid(1)) : std::nullopt;
}

// A piece in the forms of --data-urlencode and --url-query: "content", "=content", "name=content" (the
// content encoded, the name as written), or "@file" and "name@file", which only name a file.
struct EncodedPiece {
    std::optional<QString> text;
    QString file;
};

EncodedPiece encodedPiece(const QString& value) {
    qsizetype at = value.indexOf(u'=');
    if (at < 0)
        at = value.indexOf(u'@');
    if (at < 0)
        return {encodeQueryComponent(value), {}};
    if (value[at] == u'@')
        return {std::nullopt, value.mid(at + 1)};
    const QString content = encodeQueryComponent(value.mid(at + 1));
    return {at == 0 ? content : value.left(at + 1) + content, {}};
}

// The body as form rows when they send the same fields: every piece a name, `=` and a value, valid escapes,
// names that Send writes as they are and each once. Otherwise none, and the text goes as written.
std::optional<QList<KeyValue>> formRowsOf(const QString& body) {
    if (body.isEmpty())
        return std::nullopt;
    QList<KeyValue> rows;
    QSet<QString> names;
    for (const QString& piece : body.split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        if (equals <= 0)
            return std::nullopt;
        try {
            const QString name = decodeQueryComponent(QStringView(piece).left(equals));
            if (name != name.trimmed() || names.contains(name))
                return std::nullopt;
            names.insert(name);
            rows.append(KeyValue{name, decodeQueryComponent(QStringView(piece).mid(equals + 1)), true});
        } catch (const FormatError&) {
            return std::nullopt;
        }
    }
    return rows;
}

const QString kCookie = QStringLiteral("Cookie");
const QString kAuthorization = QStringLiteral("Authorization");
const QString kContentType = QStringLiteral("Content-Type");

// The header rows of a command. A header given with -H replaces the one curl writes from another option
// (-u, -A, -e, -b, --json); those keep their last value. The same header given twice with -H is two rows,
// as curl sends two lines.
class HeaderRows {
public:
    void give(const QString& name, const QString& value) {
        const qsizetype at = indexOf(name);
        set(at >= 0 && m_given[at] ? -1 : at, name, value, true);
    }
    void putOwn(const QString& name, const QString& value) {
        const qsizetype at = indexOf(name);
        if (at < 0 || !m_given[at])
            set(at, name, value, false);
    }
    void removeOwn(const QString& name) {
        const qsizetype at = indexOf(name);
        if (at >= 0 && !m_given[at]) {
            m_rows.removeAt(at);
            m_given.removeAt(at);
        }
    }
    bool given(const QString& name) const {
        const qsizetype at = indexOf(name);
        return at >= 0 && m_given[at];
    }
    std::optional<QString> valueOf(const QString& name) const {
        const qsizetype at = indexOf(name);
        return at < 0 ? std::nullopt : std::optional<QString>(m_rows[at].value);
    }
    const QList<KeyValue>& rows() const { return m_rows; }

private:
    void set(qsizetype at, const QString& name, const QString& value, bool given) {
        if (at < 0) {
            m_rows.append(KeyValue{name, value, true});
            m_given.append(given);
        } else {
            m_rows[at] = KeyValue{name, value, true};
            m_given[at] = given;
        }
    }
    qsizetype indexOf(const QString& name) const {
        for (qsizetype at = 0; at < m_rows.size(); ++at) {
            if (m_rows[at].key.compare(name, Qt::CaseInsensitive) == 0)
                return at;
        }
        return -1;
    }

    QList<KeyValue> m_rows;
    QList<bool> m_given;
};

// -H "Name: value" sends the header; "Name:" with no value removes one curl would write, and "Name;" sends
// it empty.
void readHeader(const QString& text, HeaderRows& headers) {
    const qsizetype colon = text.indexOf(u':');
    if (colon > 0) {
        const QString value = text.mid(colon + 1).trimmed();
        if (!value.isEmpty())
            headers.give(text.left(colon).trimmed(), value);
        return;
    }
    const qsizetype semicolon = text.indexOf(u';');
    if (colon < 0 && semicolon > 0 && text.mid(semicolon + 1).trimmed().isEmpty())
        headers.give(text.left(semicolon).trimmed(), QString());
}

QString appendedQuery(const QString& url, const QStringList& pieces) {
    if (pieces.isEmpty())
        return url;
    return url + (url.contains(u'?') ? u'&' : u'?') + pieces.join(u'&');
}

} // namespace

QStringList CurlParser::tokenize(const QString& input) {
    const QString text = QString(input).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return isCmdCommand(text) ? runtimeWords(cmdCommandLine(text)) : posixWords(text);
}

SavedRequest CurlParser::parse(const QString& command, const QString& collectionId,
                               const std::optional<QString>& folderId, QStringList* unreadInputs) {
    QStringList words = tokenize(command.trimmed());
    if (!words.isEmpty() && words.first() == u"$")
        words.removeFirst();
    if (!words.isEmpty() && words.first().compare(u"curl", Qt::CaseInsensitive) == 0)
        words.removeFirst();

    std::optional<QString> method;
    std::optional<QString> url;
    HeaderRows headers;
    QStringList cookies;
    std::optional<QString> bearer;
    QStringList dataPieces;
    bool hasData = false;
    QList<KeyValue> formRows;
    QStringList queryPieces;
    QStringList unread;
    bool headFlag = false;
    bool getFlag = false;
    bool json = false;

    for (const auto& [option, value] : readArguments(words)) {
        if (option.isEmpty()) {
            if (!url)
                url = value;
        } else if (isOneOf(option, {u"-X", u"--request"})) {
            method = value ? std::optional<QString>(value->toUpper()) : std::nullopt;
        } else if (!value) {
            if (isOneOf(option, {u"-I", u"--head"}))
                headFlag = true;
            else if (isOneOf(option, {u"-G", u"--get"}))
                getFlag = true;
        } else if (isOneOf(option, {u"-H", u"--header"})) {
            if (const auto file = fileOf(*value))
                unread << *file;
            else
                readHeader(*value, headers);
        } else if (kDataOptions.contains(option) || option == u"--data-raw") {
            hasData = true;
            if (const auto file = option == u"--data-raw" ? std::nullopt : fileOf(*value))
                unread << *file;
            else
                dataPieces << *value;
        } else if (option == u"--json") {
            // JSON data joins the data before it without a separator; the two headers are curl's own.
            hasData = true;
            json = true;
            if (const auto file = fileOf(*value))
                unread << *file;
            else if (dataPieces.isEmpty())
                dataPieces << *value;
            else
                dataPieces.last() += *value;
        } else if (option == u"--data-urlencode") {
            hasData = true;
            const EncodedPiece piece = encodedPiece(*value);
            if (piece.text)
                dataPieces << *piece.text;
            else
                unread << piece.file;
        } else if (option == u"--url-query") {
            const EncodedPiece piece =
                value->startsWith(u'+') ? EncodedPiece{value->mid(1), {}} : encodedPiece(*value);
            if (piece.text)
                queryPieces << *piece.text;
            else
                unread << piece.file;
        } else if (isOneOf(option, {u"-F", u"--form", u"--form-string"})) {
            const qsizetype equals = value->indexOf(u'=');
            if (equals < 0)
                continue;
            const QString content = value->mid(equals + 1);
            // "@file" uploads a file and "<file" reads a field from one: the row waits, off, for its value.
            if (option != u"--form-string" && (content.startsWith(u'@') || content.startsWith(u'<'))) {
                unread << content.mid(1).section(u';', 0, 0);
                formRows.append(KeyValue{value->left(equals), QString(), false});
            } else {
                formRows.append(KeyValue{value->left(equals), content, true});
            }
        } else if (isOneOf(option, {u"-u", u"--user"})) {
            headers.putOwn(kAuthorization,
                           QStringLiteral("Basic ") + QString::fromLatin1(value->toUtf8().toBase64()));
        } else if (option == u"--oauth2-bearer") {
            bearer = *value;
        } else if (isOneOf(option, {u"-b", u"--cookie"})) {
            // Without "=" the value names a cookie file.
            if (value->contains(u'='))
                cookies << *value;
            else if (!value->isEmpty())
                unread << *value;
        } else if (isOneOf(option, {u"-A", u"--user-agent"})) {
            headers.putOwn(QStringLiteral("User-Agent"), *value);
        } else if (isOneOf(option, {u"-e", u"--referer"})) {
            headers.putOwn(QStringLiteral("Referer"), *value);
        } else if (option == u"--url") {
            url = *value;
        }
    }

    if (!cookies.isEmpty())
        headers.putOwn(kCookie, cookies.join(u';'));
    if (json) {
        headers.putOwn(kContentType, QStringLiteral("application/json"));
        headers.putOwn(QStringLiteral("Accept"), QStringLiteral("application/json"));
    }
    SavedRequest request = SavedRequest::blank(collectionId, folderId, QString());
    // A bearer token replaces the basic authentication of -u; an Authorization header replaces both.
    if (bearer && !headers.given(kAuthorization)) {
        headers.removeOwn(kAuthorization);
        request.auth = AuthConfig(AuthType::bearer).copyWith({.token = *bearer});
    }

    if (!url || url->isEmpty())
        throw CurlParseException();
    QString target = *url;
    // curl reads a URL without a scheme as http; a URL that begins with a variable gets its scheme from it.
    if (!target.contains(QStringLiteral("://")) && !target.startsWith(QLatin1String("{{")))
        target.prepend(QStringLiteral("http://"));
    if (getFlag) {
        target = appendedQuery(target, dataPieces);
        dataPieces.clear();
        hasData = false;
    }
    target = appendedQuery(target, queryPieces);

    const std::optional<QString> typeHeader = headers.valueOf(kContentType);
    const QString contentType = typeHeader.value_or(QString()).toLower();

    QList<KeyValue> headerRows = headers.rows();
    if (!formRows.isEmpty()) {
        request.bodyType = QStringLiteral("form-data");
        request.formBody = formRows;
    } else if (!dataPieces.isEmpty()) {
        const QString body = dataPieces.join(u'&');
        const bool isJson = typeHeader ? contentType.contains(u"json") : [&] {
            for (QChar c : body) {
                if (!c.isSpace())
                    return c == u'{' || c == u'[';
            }
            return false;
        }();
        const bool isUrlEncoded = typeHeader ? contentType.contains(u"x-www-form-urlencoded") : !isJson;
        const std::optional<QList<KeyValue>> rows = isUrlEncoded ? formRowsOf(body) : std::nullopt;
        if (rows) {
            request.bodyType = QStringLiteral("x-www-form-urlencoded");
            request.formBody = *rows;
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
            // The type curl gives data, which a raw text would not get by itself.
            if (!typeHeader && isUrlEncoded)
                headerRows.append(
                    KeyValue{kContentType, QStringLiteral("application/x-www-form-urlencoded"), true});
        }
    }

    QString finalMethod = method                                    ? *method
                          : headFlag                                ? QStringLiteral("HEAD")
                          : request.bodyType == u"none" && !hasData ? QStringLiteral("GET")
                                                                    : QStringLiteral("POST");
    if (!kMethods.contains(finalMethod))
        finalMethod = QStringLiteral("GET");

    request.method = finalMethod;
    request.url = target;
    request.headers = headerRows;
    request.params = parseUrlParams(target);
    request.name = _nameFor(target);
    if (unreadInputs)
        *unreadInputs = unread;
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
