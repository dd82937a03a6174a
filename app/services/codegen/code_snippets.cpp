/*
 * Writes a saved request as example source code in one of thirteen languages. buildSnippet first
 * reduces the request to a Resolved, with the variables filled in and the body settled, and hands
 * it to the generator of the language, which collects lines and joins them into a finished
 * program. The generators differ in who writes the body and its Content-Type: some pass the fields
 * to the client library and use the headers as they stand, others send textBody together with
 * headersFor, which adds the matching type. Further helpers quote text for the target language and
 * handle header names given more than once. Nothing is sent here, and no state is kept between
 * calls.
 */
#include "services/codegen/code_snippets.h"

#include "models/errors.h"
#include "services/text/body_formatter.h"
#include "services/text/json_escape.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace orvella {

namespace {

// The request reduced to what every generator needs.
struct Resolved {
    // Tells which members are filled: form has fields only, raw has body only, and urlencoded has
    // both, the fields and their encoded text, so that a generator can use whichever its client
    // takes.
    enum class Kind { form, urlencoded, raw, none };

    QString method;
    QString url;
    TextMap headers;
    Kind kind = Kind::none;
    TextMap fields;
    std::optional<QString> body;

    // A form counts by its fields, since body is not set for it. For the other kinds an empty text
    // that is present still counts as a body, while a URL-encoded request without fields has none.
    bool hasBody() const { return kind == Kind::form ? !fields.isEmpty() : body.has_value(); }
};

const QString kContentType = QStringLiteral("Content-Type");

// Header names are compared without regard to case, as HTTP does, so "content-type" in a row is
// found too.
bool isContentType(const QString& name) {
    return name.compare(kContentType, Qt::CaseInsensitive) == 0;
}

// What the request sends (outgoingRequest), with the Content-Type left to the library where the body call
// writes it: multipart with its boundary, and the URL-encoded type that no row gave.
Resolved resolve(const SavedRequest& request, const VariableMap& variables) {
    const OutgoingRequest out = outgoingRequest(request, variables);
    Resolved r;
    r.method = request.method;
    try {
        // The display form of the URL can fail with a FormatError. The snippet is still built
        // then, from the URL with nothing but its variables replaced.
        r.url = displayUrl(request.url, variables);
    } catch (const FormatError&) {
        r.url = resolveVariables(request.url, variables);
    }
    // For multipart a Content-Type row is dropped even when the user wrote it, because it could
    // not name the boundary the library picks. For a URL-encoded body it is dropped only when it
    // came from the body type; a row of the user's stays.
    const bool libraryType = out.body == OutgoingRequest::Body::multipart ||
                             (out.body == OutgoingRequest::Body::urlencoded && out.contentTypeFromBody);
    for (const auto& header : out.headers) {
        if (!(libraryType && isContentType(header.first)))
            r.headers.append(header);
    }
    switch (out.body) {
    case OutgoingRequest::Body::multipart:
        r.kind = Resolved::Kind::form;
        r.fields = out.fields;
        break;
    case OutgoingRequest::Body::urlencoded:
        r.kind = Resolved::Kind::urlencoded;
        r.fields = out.fields;
        // Keeps the encoded text beside the fields: Python, Dart and C# write the fields and let
        // the library encode them, the other generators write this text.
        r.body = out.text;
        break;
    case OutgoingRequest::Body::raw:
        r.kind = Resolved::Kind::raw;
        r.body = out.text;
        break;
    case OutgoingRequest::Body::none:
        // Without fields a URL-encoded body is none; Dart still writes its empty field map.
        if (request.bodyType == QLatin1String("x-www-form-urlencoded") &&
            request.method != QLatin1String("HEAD"))
            r.kind = Resolved::Kind::urlencoded;
        break;
    }
    return r;
}

// The boundary of form fields written out as multipart text. A snippet is fixed text, so it cannot be random
// as Send's is; it only has to occur in no field.
QByteArray snippetBoundary(const TextMap& fields) {
    // Tries the plain base first, then the base with 1, 2 and so on. If a field holds the base
    // followed by 1, the base occurs in it as well, so both are refused and the result ends in 2.
    // The outcome depends on the fields alone, which matters because textBody and headersFor each
    // call this and must arrive at the same boundary.
    const QByteArray base = "----OrvellaFormBoundary";
    QByteArray boundary = base;
    // Looks at names as well as values, in UTF-8, the encoding in which the body is written.
    const auto occurs = [&fields](const QByteArray& candidate) {
        return std::any_of(fields.cbegin(), fields.cend(), [&candidate](const auto& field) {
            return field.first.toUtf8().contains(candidate) || field.second.toUtf8().contains(candidate);
        });
    };
    for (int n = 1; occurs(boundary); ++n)
        boundary = base + QByteArray::number(n);
    return boundary;
}

// The body as one text: form fields as the multipart body Send writes, for the generators that send text.
std::optional<QString> textBody(const Resolved& r) {
    // For a URL-encoded request without fields the body is unset, so this returns no text, just
    // like the end of the function.
    if (r.kind == Resolved::Kind::raw || r.kind == Resolved::Kind::urlencoded)
        return r.body;
    // A form without fields gives no text at all rather than a multipart body with nothing but its
    // closing boundary.
    if (r.kind == Resolved::Kind::form && !r.fields.isEmpty())
        return QString::fromUtf8(multipartBody(r.fields, snippetBoundary(r.fields)));
    return std::nullopt;
}

// The headers plus the Content-Type of a text body when no row gives one; multipart always names its
// boundary.
TextMap headersFor(const Resolved& r) {
    TextMap headers = r.headers;
    // Without a body no type is added, and a type given by a row is left alone. For a form no row
    // can be left at this point, because resolve has removed it, so the line with the boundary is
    // added.
    if (!textBody(r) || contentTypeOf(headers))
        return headers;
    // Must name the boundary that textBody used; both get it from the same fields. A receiver
    // could not split the parts with any other.
    if (r.kind == Resolved::Kind::form)
        headers.append({kContentType, QStringLiteral("multipart/form-data; boundary=") +
                                          QString::fromLatin1(snippetBoundary(r.fields))});
    else
        headers.append({kContentType, r.kind == Resolved::Kind::raw
                                          ? QStringLiteral("text/plain")
                                          : QStringLiteral("application/x-www-form-urlencoded")});
    return headers;
}

// The headers for C# and Kotlin, whose clients take the type of a text body along with the body
// object: there it comes from bodyMediaType instead of a header line.
TextMap otherHeaders(const Resolved& r) {
    TextMap headers;
    for (const auto& header : r.headers) {
        if (header.first.compare(kContentType, Qt::CaseInsensitive) != 0)
            headers.append(header);
    }
    return headers;
}

// Each header name once, in the spelling and place of its first row, with the values of all its rows in
// order.
QList<std::pair<QString, QStringList>> valuesByName(const TextMap& headers) {
    // The list keeps the order of first appearance, and the hash maps each folded name to its
    // index there. For the rows "X-A: 1", "Accept: b", "x-a: 2" the list becomes X-A with 1 and 2,
    // then Accept with b. Indexes are stored rather than references because a growing list may
    // move its entries.
    QList<std::pair<QString, QStringList>> named;
    QHash<QString, qsizetype> places;
    for (const auto& [name, value] : headers) {
        const QString key = name.toCaseFolded();
        const auto found = places.constFind(key);
        if (found != places.cend()) {
            named[*found].second << value;
        } else {
            // The size is read before the append, so it is the index the new entry is about to
            // get. Swapping the two lines would make the hash point one place too far.
            places.insert(key, named.size());
            named.append({name, {value}});
        }
    }
    return named;
}

// For clients that send a header name once: the values of a repeated name joined as HTTP reads repeated
// fields, cookies as one Cookie field writes them. Fewer rows than given tell that a name was repeated.
TextMap joinedHeaders(const TextMap& headers) {
    TextMap joined;
    for (const auto& [name, values] : valuesByName(headers)) {
        // Two Cookie rows "a=1" and "b=2" become "a=1; b=2"; two Accept rows would be joined with
        // a comma instead.
        const bool cookie = name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0;
        joined.append({name, values.join(cookie ? QStringLiteral("; ") : QStringLiteral(", "))});
    }
    return joined;
}

// Said where a client joined the values of a repeated name.
QString joinedNote(const QString& commentStart, const QString& client) {
    return commentStart + u' ' + client +
           QStringLiteral(" non invia due volte un'intestazione: i valori ripetuti sono uniti in una riga.");
}

// Content type for generators that pass it with the body.
QString bodyMediaType(const Resolved& r) {
    // With a body present headersFor supplies a type if the user gave none, so the value here is
    // the same one that the generators with a header line write.
    return contentTypeOf(headersFor(r)).value_or(QStringLiteral("text/plain"));
}

// A JSON string literal used directly as a literal of the target language. JavaScript, Python,
// Java, C#, Go and C++ snippets take it unchanged; Dart, Kotlin and Ruby go through escapedJ
// because their double-quoted strings interpolate.
QString J(const QString& text) {
    return jsonStringLiteral(text);
}

// J with one character escaped for the language's string interpolation.
QString escapedJ(const QString& text, QChar interpolation) {
    // The interpolation sign is escaped after the JSON quoting; done before, the added backslash
    // would itself be doubled. With '$', the text a$b becomes "a\$b".
    return J(text).replace(interpolation, QStringLiteral("\\") + interpolation);
}
// In Dart a '$' in a string starts an interpolation, so a value such as $id would otherwise be
// read as a variable.
QString dartString(const QString& text) {
    return escapedJ(text, u'$');
}
// Kotlin knows JSON's escapes but \f: a form feed goes as \u000c. Escapes are walked in pairs so that an
// escaped backslash before an f stays as it is.
QString kotlinString(const QString& text) {
    const QString literal = escapedJ(text, u'$');
    QString out;
    out.reserve(literal.size());
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] != u'\\' || i + 1 == literal.size()) {
            // Here the character is no backslash, or it is the last one, and is copied as it
            // stands.
            out += literal[i];
        } else if (literal[++i] == u'f') {
            out += QLatin1String("\\u000c");
        } else {
            out += u'\\';
            out += literal[i];
        }
    }
    return out;
}
// Ruby interpolates after '#', as in #{...}. Escaping every '#' covers all its forms, and "\#"
// reads back as a plain '#'.
QString rubyString(const QString& text) {
    return escapedJ(text, u'#');
}

// A PHP single-quoted literal.
QString phpString(const QString& text) {
    QString escaped = text;
    // Backslashes come first: in the other order the backslash put before a quote would be doubled
    // and the quote would end the literal. The text it's becomes 'it\'s'.
    escaped.replace(u'\\', QLatin1String("\\\\"));
    escaped.replace(u'\'', QLatin1String("\\'"));
    return u'\'' + escaped + u'\'';
}

// A header as a libcurl header line: "Name:" alone would remove the header, "Name;" sends it empty.
QString headerLine(const QString& name, const QString& value) {
    return value.isEmpty() ? name + u';' : name + QStringLiteral(": ") + value;
}

// A literal whose characters are the UTF-8 bytes of the text, for clients that write each character of a
// header value as one byte (fetch, axios): the same bytes arrive as Send's.
QString byteString(const QString& text) {
    const QString literal = J(QString::fromLatin1(text.toUtf8()));
    QString out;
    out.reserve(literal.size());
    for (const QChar c : literal) {
        if (c.unicode() < 0x80)
            out += c;
        else
            out += QStringLiteral("\\u00") + QString::number(c.unicode(), 16);
    }
    return out;
}

// Looks at UTF-16 units, which is enough: each unit of a surrogate pair is above 0x7F too. Empty
// text counts as ASCII.
bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// requests encodes text as Latin-1: non-ASCII text goes as its UTF-8 bytes.
QString pythonText(const QString& text) {
    // ASCII text stays a plain str. "è" is written as "è".encode("utf-8"), which hands requests
    // finished bytes.
    return isAscii(text) ? J(text) : J(text) + QStringLiteral(".encode(\"utf-8\")");
}

// requests refuses a value that begins with blanks, which HTTP does not count as part of the value anyway.
QString pythonHeaderValue(const QString& value) {
    // Skips leading spaces and tabs only; blanks inside or at the end stay. A value of nothing but
    // blanks becomes an empty string.
    qsizetype start = 0;
    while (start < value.size() && (value[start] == u' ' || value[start] == u'\t'))
        ++start;
    return pythonText(value.mid(start));
}

// A string literal of Rust and Swift, whose escapes are \n, \r, \t, \\, \" and \u{...} (neither has \b or \f,
// nor \u with four digits).
QString bracedEscapeString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A proper surrogate pair is copied as two units and the index moves past the second, so
        // the lone-surrogate branch below does not see either half.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
        } else if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += QChar(c);
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c < 0x20 || c == 0x7F) {
            out += QStringLiteral("\\u{%1}").arg(c, 0, 16);
        } else if (QChar::isSurrogate(c)) {
            // Not a character: sent as the replacement character, as UTF-8 encoding writes it.
            out += QLatin1String("\\u{fffd}");
        } else {
            out += QChar(c);
        }
    }
    return out + u'"';
}

QString indent(int blanks) {
    return QString(blanks, u' ');
}

using Lines = QStringList;

// The last line gets its line end as well, so every snippet ends with one.
QString joined(const Lines& lines) {
    return lines.join(u'\n') + u'\n';
}

// The headers for a client that sends a name once, the note added to the lines first when a name repeats.
TextMap sentOnce(const TextMap& headers, Lines& lines, const QString& note) {
    // Joining can only shorten the list, so a different size means that some name was repeated.
    // The note is added to the lines at once, so the call has to stand where a comment line fits
    // into the program being written, ahead of the header lines.
    TextMap joined = joinedHeaders(headers);
    if (joined.size() != headers.size())
        lines << note;
    return joined;
}

QString javascript(const Resolved& r) {
    Lines l{QStringLiteral("// Eseguire in una funzione async, o in un modulo ES (top-level await)."),
            QStringLiteral("const url = ") + J(r.url) + u';'};
    // fetch throws on a GET with a body.
    const bool bodyRefused = r.hasBody() && r.method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0;
    // The variable must be called body, since the option further down is written in the short form
    // "body,".
    if (r.kind == Resolved::Kind::form && !r.fields.isEmpty() && !bodyRefused) {
        l << QString() << QStringLiteral("const body = new FormData();");
        for (const auto& [name, value] : r.fields)
            l << QStringLiteral("body.append(") + J(name) + QStringLiteral(", ") + J(value) +
                     QStringLiteral(");");
    }
    l << QString() << QStringLiteral("const response = await fetch(url, {")
      << indent(2) + QStringLiteral("method: ") + J(r.method) + u',';
    // fetch would send a URL-encoded text as text/plain.
    const TextMap headers = sentOnce(r.kind == Resolved::Kind::urlencoded ? headersFor(r) : r.headers, l,
                                     indent(2) + joinedNote(QStringLiteral("//"), QStringLiteral("fetch")));
    if (!headers.isEmpty()) {
        l << indent(2) + QStringLiteral("headers: {");
        for (const auto& [name, value] : headers)
            l << indent(4) + J(name) + QStringLiteral(": ") + byteString(value) + u',';
        l << indent(2) + QStringLiteral("},");
    }
    // An omitted body is reported by a comment in the snippet instead of disappearing silently.
    if (bodyRefused)
        l << indent(2) +
                 QStringLiteral("// fetch non invia un corpo con GET: il corpo della richiesta è omesso.");
    else if (r.hasBody())
        l << indent(2) + (r.kind == Resolved::Kind::form ? QStringLiteral("body,")
                                                         : QStringLiteral("body: ") + J(*r.body) + u',');
    l << QStringLiteral("});") << QStringLiteral("console.log(await response.text());");
    return joined(l);
}

QString python(const Resolved& r) {
    Lines l{QStringLiteral("import requests"), QString(), QStringLiteral("url = ") + J(r.url)};
    // The method and URL are positional arguments; headers and body join as named ones only when
    // there are any, so a plain GET stays a single short call.
    QStringList arguments{J(r.method), QStringLiteral("url")};
    const TextMap headers =
        sentOnce(r.headers, l, joinedNote(QStringLiteral("#"), QStringLiteral("requests")));
    if (!headers.isEmpty()) {
        l << QStringLiteral("headers = {");
        for (const auto& [name, value] : headers)
            l << indent(4) + J(name) + QStringLiteral(": ") + pythonHeaderValue(value) + u',';
        l << QStringLiteral("}");
        arguments << QStringLiteral("headers=headers");
    }
    if (r.hasBody()) {
        QStringList entries;
        if (r.kind == Resolved::Kind::raw) {
            arguments << QStringLiteral("data=") + pythonText(*r.body);
        } else {
            // Both kinds become a dictionary of the fields. A form goes to files with (None,
            // value): requests then writes multipart, and None leaves out the file name, so each
            // part is an ordinary field. URL-encoded fields go to data, which requests encodes
            // itself.
            const bool form = r.kind == Resolved::Kind::form;
            for (const auto& [name, value] : r.fields)
                entries << J(name) + QStringLiteral(": ") +
                               (form ? QStringLiteral("(None, ") + J(value) + u')' : J(value));
            arguments << (form ? QStringLiteral("files={") : QStringLiteral("data={")) +
                             entries.join(QStringLiteral(", ")) + u'}';
        }
    }
    l << QStringLiteral("response = requests.request(") + arguments.join(QStringLiteral(", ")) + u')'
      << QStringLiteral("print(response.text)");
    return joined(l);
}

QString php(const Resolved& r) {
    Lines l{QStringLiteral("<?php"), QStringLiteral("$ch = curl_init();"),
            QStringLiteral("curl_setopt($ch, CURLOPT_URL, ") + phpString(r.url) + QStringLiteral(");")};
    // HEAD named as a custom method would still wait for the body its answer announces.
    if (r.method == QLatin1String("HEAD"))
        l << QStringLiteral("curl_setopt($ch, CURLOPT_NOBODY, true);");
    else
        l << QStringLiteral("curl_setopt($ch, CURLOPT_CUSTOMREQUEST, ") + phpString(r.method) +
                 QStringLiteral(");");
    if (!r.headers.isEmpty()) {
        l << QStringLiteral("curl_setopt($ch, CURLOPT_HTTPHEADER, [");
        // The header rows go out one by one without joining, because libcurl sends each line of
        // the list, including repeated names.
        for (const auto& [name, value] : r.headers)
            l << indent(4) + phpString(headerLine(name, value)) + u',';
        l << QStringLiteral("]);");
    }
    if (r.hasBody()) {
        // The type of the value decides the encoding: given an array, PHP's curl writes
        // multipart/form-data with its own boundary; given a string, it sends the text as it is.
        if (r.kind == Resolved::Kind::form) {
            QStringList pairs;
            for (const auto& [name, value] : r.fields)
                pairs << phpString(name) + QStringLiteral(" => ") + phpString(value);
            l << QStringLiteral("curl_setopt($ch, CURLOPT_POSTFIELDS, [") + pairs.join(QStringLiteral(", ")) +
                     QStringLiteral("]);");
        } else {
            l << QStringLiteral("curl_setopt($ch, CURLOPT_POSTFIELDS, ") + phpString(*r.body) +
                     QStringLiteral(");");
        }
    }
    // With this option curl_exec returns the answer instead of printing it, which the echo at the
    // end relies on.
    l << QStringLiteral("curl_setopt($ch, CURLOPT_RETURNTRANSFER, true);")
      << QStringLiteral("$response = curl_exec($ch);") << QStringLiteral("curl_close($ch);")
      << QStringLiteral("echo $response;");
    return joined(l);
}

QString dart(const Resolved& r) {
    const auto D = dartString;
    Lines l{QStringLiteral("import 'package:http/http.dart' as http;"), QString(),
            QStringLiteral("Future<void> main() async {")};
    // The closing brackets end both Uri.parse and the constructor call that is put in front, so
    // the same text serves MultipartRequest and Request.
    const QString target = D(r.method) + QStringLiteral(", Uri.parse(") + D(r.url) + QStringLiteral("));");
    // Writes the entries of a Dart map literal, one per line; the caller adds the opening and
    // closing lines around it.
    auto map = [&l, &D](const TextMap& entries, int depth) {
        for (const auto& [name, value] : entries)
            l << indent(depth) + D(name) + QStringLiteral(": ") + D(value) + u',';
    };
    if (r.kind == Resolved::Kind::form) {
        l << indent(2) + QStringLiteral("final request = http.MultipartRequest(") + target;
        if (!r.fields.isEmpty()) {
            l << indent(2) + QStringLiteral("request.fields.addAll({");
            map(r.fields, 4);
            l << indent(2) + QStringLiteral("});");
        }
    } else {
        l << indent(2) + QStringLiteral("final request = http.Request(") + target;
    }
    const TextMap headers =
        sentOnce(r.headers, l, indent(2) + joinedNote(QStringLiteral("//"), QStringLiteral("http")));
    if (!headers.isEmpty()) {
        l << indent(2) + QStringLiteral("request.headers.addAll({");
        map(headers, 4);
        l << indent(2) + QStringLiteral("});");
    }
    // The body comes after the headers because the setters in the http package look at a
    // Content-Type that is already there and fill in a default type only when there is none.
    if (r.kind == Resolved::Kind::raw)
        l << indent(2) + QStringLiteral("request.body = ") + D(*r.body) + u';';
    if (r.kind == Resolved::Kind::urlencoded) {
        l << indent(2) + QStringLiteral("(request as http.Request).bodyFields = {");
        // May write no entries: a URL-encoded request without fields still gets the assignment,
        // with an empty map.
        map(r.fields, 4);
        l << indent(2) + QStringLiteral("};");
    }
    // send returns a stream; fromStream reads it to the end so that body holds the full text.
    l << indent(2) + QStringLiteral("final streamed = await request.send();")
      << indent(2) + QStringLiteral("final response = await http.Response.fromStream(streamed);")
      << indent(2) + QStringLiteral("print(response.body);") << QStringLiteral("}");
    return joined(l);
}

QString java(const Resolved& r) {
    Lines l{QStringLiteral("import java.net.URI;"),
            QStringLiteral("import java.net.http.HttpClient;"),
            QStringLiteral("import java.net.http.HttpRequest;"),
            QStringLiteral("import java.net.http.HttpResponse;"),
            QString(),
            QStringLiteral("public class Main {"),
            indent(4) + QStringLiteral("public static void main(String[] args) throws Exception {"),
            indent(8) + QStringLiteral("HttpRequest request = HttpRequest.newBuilder()"),
            indent(12) + QStringLiteral(".uri(URI.create(") + J(r.url) + QStringLiteral("))")};
    // HttpClient sends no Content-Type of its own, refuses or garbles a header value that is not ASCII, and
    // throws on the headers it writes itself: such a header is left out, saying so.
    static const QStringList restricted = {QStringLiteral("connection"), QStringLiteral("content-length"),
                                           QStringLiteral("expect"), QStringLiteral("host"),
                                           QStringLiteral("upgrade")};
    for (const auto& [name, value] : headersFor(r)) {
        // Built once for both outcomes: as a live call in the builder chain or as the text of a
        // comment. Builder.header adds a value rather than replacing one, so repeated names need
        // no joining.
        const QString header = QStringLiteral(".header(") + J(name) + QStringLiteral(", ") + J(value) + u')';
        if (restricted.contains(name.toLower()))
            l << indent(12) +
                     QStringLiteral("// HttpClient scrive da sé questa intestazione e rifiuta di impostarla:")
              << indent(12) + QStringLiteral("// ") + header;
        else if (!isAscii(value))
            l << indent(12) + QStringLiteral("// HttpClient non invia byte non ASCII nelle intestazioni:")
              << indent(12) + QStringLiteral("// ") + header;
        else
            l << indent(12) + header;
    }
    const std::optional<QString> text = textBody(r);
    // An empty text takes the noBody branches below. A GET that does have text must be written
    // with .method, since .GET() accepts no body.
    if (text && !text->isEmpty())
        l << indent(12) + QStringLiteral(".method(") + J(r.method) +
                 QStringLiteral(", HttpRequest.BodyPublishers.ofString(") + J(*text) + QStringLiteral("))");
    else if (r.method == QLatin1String("GET"))
        l << indent(12) + QStringLiteral(".GET()");
    else
        l << indent(12) + QStringLiteral(".method(") + J(r.method) +
                 QStringLiteral(", HttpRequest.BodyPublishers.noBody())");
    l << indent(12) + QStringLiteral(".build();")
      << indent(8) + QStringLiteral("HttpResponse<String> response = HttpClient.newHttpClient()")
      << indent(12) + QStringLiteral(".send(request, HttpResponse.BodyHandlers.ofString());")
      << indent(8) + QStringLiteral("System.out.println(response.body());") << indent(4) + QStringLiteral("}")
      << QStringLiteral("}");
    return joined(l);
}

QString csharp(const Resolved& r) {
    Lines l{QStringLiteral("using System;"),
            QStringLiteral("using System.Collections.Generic;"),
            QStringLiteral("using System.Net.Http;"),
            QStringLiteral("using System.Text;"),
            QStringLiteral("using System.Threading.Tasks;"),
            QString(),
            QStringLiteral("class Program"),
            QStringLiteral("{"),
            indent(4) + QStringLiteral("static async Task Main()"),
            indent(4) + QStringLiteral("{"),
            indent(8) + QStringLiteral("using var client = new HttpClient();"),
            indent(8) + QStringLiteral("var request = new HttpRequestMessage(new HttpMethod(") + J(r.method) +
                QStringLiteral("), ") + J(r.url) + QStringLiteral(");")};
    const QString note = indent(8) + joinedNote(QStringLiteral("//"), QStringLiteral("HttpClient"));
    // sentOnce runs before the first pass of the loop, so its note stands above the header lines.
    // The Content-Type is left out because HttpClient keeps it with the content, not among the
    // request headers.
    for (const auto& [name, value] : sentOnce(otherHeaders(r), l, note))
        l << indent(8) + QStringLiteral("request.Headers.TryAddWithoutValidation(") + J(name) +
                 QStringLiteral(", ") + J(value) + QStringLiteral(");");
    if (r.kind == Resolved::Kind::raw) {
        // StringContent writes the Content-Type itself, so the media type is passed as its third
        // argument.
        l << indent(8) + QStringLiteral("request.Content = new StringContent(") + J(*r.body) +
                 QStringLiteral(", Encoding.UTF8, ") + J(bodyMediaType(r)) + QStringLiteral(");");
    } else if (r.kind == Resolved::Kind::urlencoded && !r.fields.isEmpty()) {
        l << indent(8) +
                 QStringLiteral("request.Content = new FormUrlEncodedContent(new Dictionary<string, string>")
          << indent(8) + QStringLiteral("{");
        for (const auto& [name, value] : r.fields)
            l << indent(12) + QStringLiteral("{ ") + J(name) + QStringLiteral(", ") + J(value) +
                     QStringLiteral(" },");
        l << indent(8) + QStringLiteral("});");
    } else if (r.kind == Resolved::Kind::form && !r.fields.isEmpty()) {
        l << indent(8) + QStringLiteral("var form = new MultipartFormDataContent();");
        // The argument order is turned round here: the value is the content of the part, and the
        // name comes second. The container writes the multipart type with its boundary.
        for (const auto& [name, value] : r.fields)
            l << indent(8) + QStringLiteral("form.Add(new StringContent(") + J(value) +
                     QStringLiteral("), ") + J(name) + QStringLiteral(");");
        l << indent(8) + QStringLiteral("request.Content = form;");
    }
    l << indent(8) + QStringLiteral("var response = await client.SendAsync(request);")
      << indent(8) + QStringLiteral("Console.WriteLine(await response.Content.ReadAsStringAsync());")
      << indent(4) + QStringLiteral("}") << QStringLiteral("}");
    return joined(l);
}

QString nodejs(const Resolved& r) {
    Lines l{QStringLiteral("// Dipendenza: npm install axios"),
            QStringLiteral("const axios = require('axios');"),
            QString(),
            QStringLiteral("async function main() {"),
            indent(2) + QStringLiteral("const response = await axios({"),
            indent(4) + QStringLiteral("method: ") + J(r.method) + u',',
            indent(4) + QStringLiteral("url: ") + J(r.url) + u','};
    // Sends text with headersFor, so a form travels as a finished multipart text and its header
    // names the same boundary.
    const QList<std::pair<QString, QStringList>> headers = valuesByName(headersFor(r));
    if (!headers.isEmpty()) {
        l << indent(4) + QStringLiteral("headers: {");
        // The values of a repeated name as an array: Node.js sends each as a line of its own.
        for (const auto& [name, values] : headers) {
            QStringList literals;
            for (const QString& value : values)
                literals << byteString(value);
            // A single value is written as a plain string, several as an array: X-A with 1 and 2
            // becomes "X-A": ["1", "2"],
            l << indent(6) + J(name) + QStringLiteral(": ") +
                     (literals.size() == 1 ? literals.first()
                                           : u'[' + literals.join(QStringLiteral(", ")) + u']') +
                     u',';
        }
        l << indent(4) + QStringLiteral("},");
    }
    // Covers a form, a URL-encoded and a raw body alike; without a body neither data nor
    // transformRequest is written.
    if (const std::optional<QString> text = textBody(r)) {
        l << indent(4) + QStringLiteral("data: ") + J(*text) + u',';
        // axios would trim a JSON text, or quote one it cannot parse.
        l << indent(4) + QStringLiteral("transformRequest: [(data) => data],");
    }
    l << indent(2) + QStringLiteral("});") << indent(2) + QStringLiteral("console.log(response.data);")
      << QStringLiteral("}") << QString() << QStringLiteral("main().catch(console.error);");
    return joined(l);
}

QString go(const Resolved& r) {
    const std::optional<QString> text = textBody(r);
    const QString tab = QStringLiteral("\t");
    Lines l{QStringLiteral("package main"), QString(), QStringLiteral("import ("),
            tab + J(QStringLiteral("fmt")), tab + J(QStringLiteral("io"))};
    // Imported only when the body needs strings.NewReader, because Go refuses to compile a program
    // with an unused import.
    if (text)
        l << tab + J(QStringLiteral("strings"));
    l << tab + J(QStringLiteral("net/http")) << QStringLiteral(")") << QString()
      << QStringLiteral("func main() {")
      << tab + QStringLiteral("req, err := http.NewRequest(") + J(r.method) + QStringLiteral(", ") +
             J(r.url) + QStringLiteral(", ") +
             (text ? QStringLiteral("strings.NewReader(") + J(*text) + u')' : QStringLiteral("nil")) + u')';
    // The same three lines follow both calls that return an err, creating the request and sending
    // it.
    const Lines check{tab + QStringLiteral("if err != nil {"), tab + tab + QStringLiteral("panic(err)"),
                      tab + QStringLiteral("}")};
    l << check;
    // Set would replace the values before: a repeated name is added, and goes as a line of its own.
    for (const auto& [name, values] : valuesByName(headersFor(r))) {
        // The first value of a name is written with Set and the later ones with Add: X-A with 1
        // and 2 gives req.Header.Set for "1", then req.Header.Add for "2". The text is reset for
        // each new name.
        QString call = QStringLiteral("Set(");
        for (const QString& value : values) {
            l << tab + QStringLiteral("req.Header.") + call + J(name) + QStringLiteral(", ") + J(value) +
                     u')';
            call = QStringLiteral("Add(");
        }
    }
    // The := is allowed although err already exists, because res is new. The deferred Close
    // follows the error check, since res is nil after a failure.
    l << tab + QStringLiteral("res, err := http.DefaultClient.Do(req)") << check
      << tab + QStringLiteral("defer res.Body.Close()")
      << tab + QStringLiteral("data, _ := io.ReadAll(res.Body)")
      << tab + QStringLiteral("fmt.Println(string(data))") << QStringLiteral("}");
    return joined(l);
}

// Net::HTTP's request class for the method. Any other method (PURGE, or text that is no word and must never
// turn into code) goes through the generic request.
QString rubyRequest(const QString& method, bool hasBody) {
    static const QStringList classes = {
        QStringLiteral("GET"),       QStringLiteral("HEAD"),   QStringLiteral("POST"),
        QStringLiteral("PUT"),       QStringLiteral("DELETE"), QStringLiteral("OPTIONS"),
        QStringLiteral("TRACE"),     QStringLiteral("PATCH"),  QStringLiteral("PROPFIND"),
        QStringLiteral("PROPPATCH"), QStringLiteral("MKCOL"),  QStringLiteral("COPY"),
        QStringLiteral("MOVE"),      QStringLiteral("LOCK"),   QStringLiteral("UNLOCK")};
    // These classes send an empty form body when given none.
    static const QStringList withBody = {QStringLiteral("POST"),      QStringLiteral("PUT"),
                                         QStringLiteral("PATCH"),     QStringLiteral("PROPFIND"),
                                         QStringLiteral("PROPPATCH"), QStringLiteral("MKCOL"),
                                         QStringLiteral("LOCK"),      QStringLiteral("UNLOCK")};
    // The comparison respects case, so "get" goes through the generic request as well. So does a
    // POST without a body, which becomes Net::HTTPGenericRequest.new("POST", false, true, uri):
    // the two flags say whether the request and the answer have a body.
    if (!classes.contains(method) || (!hasBody && withBody.contains(method)))
        return QStringLiteral("Net::HTTPGenericRequest.new(") + rubyString(method) +
               (hasBody ? QStringLiteral(", true, ") : QStringLiteral(", false, ")) +
               (method == QLatin1String("HEAD") ? QStringLiteral("false") : QStringLiteral("true")) +
               QStringLiteral(", uri)");
    // Only names from the list arrive here, so the result is an existing class name: "DELETE"
    // keeps its first letter, the rest is lowered, and Net::HTTP::Delete.new(uri) comes out.
    return QStringLiteral("Net::HTTP::") + method.left(1) + method.mid(1).toLower() +
           QStringLiteral(".new(uri)");
}

QString ruby(const Resolved& r) {
    const auto R = rubyString;
    Lines l{QStringLiteral("require 'net/http'"), QStringLiteral("require 'uri'"), QString(),
            QStringLiteral("uri = URI(") + R(r.url) + u')',
            QStringLiteral("request = ") + rubyRequest(r.method, textBody(r).has_value())};
    // The body goes as the text Send writes: set_form_data would replace a Content-Type of the user's.
    const QString note = joinedNote(QStringLiteral("#"), QStringLiteral("Net::HTTP"));
    // Assigning with request[...] replaces an earlier value of the same name, so repeated rows
    // have to be joined first.
    for (const auto& [name, value] : sentOnce(headersFor(r), l, note))
        l << QStringLiteral("request[") + R(name) + QStringLiteral("] = ") + R(value);
    if (const std::optional<QString> text = textBody(r))
        l << QStringLiteral("request.body = ") + R(*text);
    // TLS is chosen by the snippet itself at run time, from the scheme of the URL.
    l << QStringLiteral(
             "response = Net::HTTP.start(uri.host, uri.port, use_ssl: uri.scheme == \"https\") do |http|")
      << indent(2) + QStringLiteral("http.request(request)") << QStringLiteral("end")
      << QStringLiteral("puts response.body");
    return joined(l);
}

QString swift(const Resolved& r) {
    const auto S = bracedEscapeString;
    Lines l{QStringLiteral("import Foundation"), QString(),
            QStringLiteral("let url = URL(string: ") + S(r.url) + QStringLiteral(")!"),
            QStringLiteral("var request = URLRequest(url: url)"),
            QStringLiteral("request.httpMethod = ") + S(r.method)};
    const QString note = joinedNote(QStringLiteral("//"), QStringLiteral("URLSession"));
    // setValue replaces the value set before it, so the rows are joined first; otherwise only the
    // last of a repeated name would be sent. The value comes before the name in this call.
    for (const auto& [name, value] : sentOnce(headersFor(r), l, note))
        l << QStringLiteral("request.setValue(") + S(value) + QStringLiteral(", forHTTPHeaderField: ") +
                 S(name) + u')';
    // The literal is turned into UTF-8 bytes because httpBody takes Data, not a string.
    if (const std::optional<QString> text = textBody(r))
        l << QStringLiteral("request.httpBody = ") + S(*text) + QStringLiteral(".data(using: .utf8)");
    l << QString()
      << QStringLiteral("// Da eseguire in main.swift con Swift 5.5 o superiore (await al primo livello).")
      << QStringLiteral("let (data, _) = try await URLSession.shared.data(for: request)")
      << QStringLiteral("print(String(data: data, encoding: .utf8) ?? \"\")");
    return joined(l);
}

QString kotlin(const Resolved& r) {
    const auto K = kotlinString;
    // Worked out once, because it decides both whether requestBody is declared and how the method
    // is written below.
    const std::optional<QString> text = textBody(r);
    Lines l{QStringLiteral("// Dipendenza: com.squareup.okhttp3:okhttp"),
            QStringLiteral("import okhttp3.MediaType.Companion.toMediaType"),
            QStringLiteral("import okhttp3.OkHttpClient"),
            QStringLiteral("import okhttp3.Request"),
            QStringLiteral("import okhttp3.RequestBody.Companion.toRequestBody"),
            QString(),
            QStringLiteral("fun main() {"),
            indent(4) + QStringLiteral("val client = OkHttpClient()")};
    if (text)
        l << indent(4) + QStringLiteral("val requestBody = ") + K(*text) + QStringLiteral(".toRequestBody(") +
                 K(bodyMediaType(r)) + QStringLiteral(".toMediaType())");
    l << indent(4) + QStringLiteral("val request = Request.Builder()")
      << indent(8) + QStringLiteral(".url(") + K(r.url) + u')';
    if (text)
        l << indent(8) + QStringLiteral(".method(") + K(r.method) + QStringLiteral(", requestBody)");
    else if (r.method == QLatin1String("GET"))
        l << indent(8) + QStringLiteral(".get()");
    else
        l << indent(8) + QStringLiteral(".method(") + K(r.method) + QStringLiteral(", null)");
    // addHeader keeps the values already there, so a repeated name goes out as several lines and
    // needs no joining.
    for (const auto& [name, value] : otherHeaders(r))
        l << indent(8) + QStringLiteral(".addHeader(") + K(name) + QStringLiteral(", ") + K(value) + u')';
    l << indent(8) + QStringLiteral(".build()")
      << indent(4) + QStringLiteral("client.newCall(request).execute().use { response ->")
      << indent(8) + QStringLiteral("println(response.body?.string())") << indent(4) + QStringLiteral("}")
      << QStringLiteral("}");
    return joined(l);
}

QString cpp(const Resolved& r) {
    // The callback appends each chunk to the string passed through CURLOPT_WRITEDATA. It returns
    // the number of bytes taken, since libcurl treats any other number as an error and stops the
    // transfer.
    Lines l{
        QStringLiteral("// Dipendenza: libcurl (es. vcpkg install curl, oppure il pacchetto di sistema)."),
        QStringLiteral("#include <curl/curl.h>"),
        QStringLiteral("#include <iostream>"),
        QStringLiteral("#include <string>"),
        QString(),
        QStringLiteral("static size_t writeCallback(char* ptr, size_t size, size_t nmemb, void* userdata) {"),
        indent(4) + QStringLiteral("static_cast<std::string*>(userdata)->append(ptr, size * nmemb);"),
        indent(4) + QStringLiteral("return size * nmemb;"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("int main() {"),
        indent(4) + QStringLiteral("curl_global_init(CURL_GLOBAL_DEFAULT);"),
        indent(4) + QStringLiteral("CURL* curl = curl_easy_init();"),
        indent(4) + QStringLiteral("std::string response;"),
        indent(4) + QStringLiteral("if (curl) {"),
        indent(8) + QStringLiteral("curl_easy_setopt(curl, CURLOPT_URL, ") + J(r.url) + QStringLiteral(");")};
    const std::optional<QString> text = textBody(r);
    // With a body libcurl would send POST; a GET with a body has to say so.
    if (r.method == QLatin1String("HEAD"))
        l << indent(8) + QStringLiteral("curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);");
    else if (r.method != QLatin1String("GET") || text)
        l << indent(8) + QStringLiteral("curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, ") + J(r.method) +
                 QStringLiteral(");");
    const TextMap headers = headersFor(r);
    if (!headers.isEmpty()) {
        l << indent(8) + QStringLiteral("struct curl_slist* headers = nullptr;");
        // curl_slist_append returns the head of the list, so its result is assigned back each
        // time. Every row becomes an entry of its own, repeated names included.
        for (const auto& [name, value] : headers)
            l << indent(8) + QStringLiteral("headers = curl_slist_append(headers, ") +
                     J(headerLine(name, value)) + QStringLiteral(");");
        l << indent(8) + QStringLiteral("curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);");
    }
    // libcurl keeps the pointer given to CURLOPT_POSTFIELDS without copying the text; a string
    // literal stays in place for the whole transfer.
    if (text)
        l << indent(8) + QStringLiteral("curl_easy_setopt(curl, CURLOPT_POSTFIELDS, ") + J(*text) +
                 QStringLiteral(");");
    l << indent(8) + QStringLiteral("curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);")
      << indent(8) + QStringLiteral("curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);")
      << indent(8) + QStringLiteral("CURLcode res = curl_easy_perform(curl);")
      << indent(8) + QStringLiteral("if (res != CURLE_OK) {")
      << indent(12) + QStringLiteral("std::cerr << curl_easy_strerror(res) << std::endl;")
      << indent(8) + QStringLiteral("}");
    // The list may be freed only after curl_easy_perform, which still reads it. The condition is
    // the same as above, because the headers variable is declared in the snippet only when there
    // are headers.
    if (!headers.isEmpty())
        l << indent(8) + QStringLiteral("curl_slist_free_all(headers);");
    l << indent(8) + QStringLiteral("curl_easy_cleanup(curl);") << indent(4) + QStringLiteral("}")
      << indent(4) + QStringLiteral("curl_global_cleanup();")
      << indent(4) + QStringLiteral("std::cout << response << std::endl;")
      << indent(4) + QStringLiteral("return 0;") << QStringLiteral("}");
    return joined(l);
}

QString rust(const Resolved& r) {
    Lines l{QStringLiteral("// Cargo.toml: reqwest = { version = \"0.12\", features = [\"blocking\"] }"),
            QStringLiteral("use reqwest::blocking::Client;"),
            QStringLiteral("use reqwest::Method;"),
            QString(),
            QStringLiteral("fn main() -> Result<(), Box<dyn std::error::Error>> {"),
            indent(4) + QStringLiteral("let client = Client::new();"),
            indent(4) + QStringLiteral("let mut request = client.request(Method::from_bytes(b") +
                J(r.method) + QStringLiteral(")?, ") + bracedEscapeString(r.url) + QStringLiteral(");")};
    // The body goes as the text Send writes: form() would replace a Content-Type of the user's.
    for (const auto& [name, value] : headersFor(r))
        l << indent(4) + QStringLiteral("request = request.header(") + bracedEscapeString(name) +
                 QStringLiteral(", ") + bracedEscapeString(value) + QStringLiteral(");");
    // The text is passed with the type from headersFor already among the headers, including the
    // boundary of a form.
    if (const std::optional<QString> text = textBody(r))
        l << indent(4) + QStringLiteral("request = request.body(") + bracedEscapeString(*text) +
                 QStringLiteral(");");
    // The question marks pass errors on to main, whose Result return type makes them end the
    // program with a message.
    l << indent(4) + QStringLiteral("let response = request.send()?;")
      << indent(4) + QStringLiteral("println!(\"{}\", response.text()?);")
      << indent(4) + QStringLiteral("Ok(())") << QStringLiteral("}");
    return joined(l);
}

} // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. A new language needs an entry here as well as a case in codeLanguageLabel, buildSnippet
// and highlighterId.
const QList<CodeLanguage>& codeLanguages() {
    static const QList<CodeLanguage> all = {
        CodeLanguage::javascript, CodeLanguage::python, CodeLanguage::php,    CodeLanguage::dart,
        CodeLanguage::java,       CodeLanguage::csharp, CodeLanguage::nodejs, CodeLanguage::go,
        CodeLanguage::ruby,       CodeLanguage::swift,  CodeLanguage::kotlin, CodeLanguage::cpp,
        CodeLanguage::rust};
    return all;
}

QString codeLanguageLabel(CodeLanguage language) {
    switch (language) {
    case CodeLanguage::javascript:
        return QStringLiteral("JavaScript");
    case CodeLanguage::python:
        return QStringLiteral("Python");
    case CodeLanguage::php:
        return QStringLiteral("PHP");
    case CodeLanguage::dart:
        return QStringLiteral("Dart");
    case CodeLanguage::java:
        return QStringLiteral("Java");
    case CodeLanguage::csharp:
        return QStringLiteral("C#");
    case CodeLanguage::nodejs:
        return QStringLiteral("Node.js");
    case CodeLanguage::go:
        return QStringLiteral("Go");
    case CodeLanguage::ruby:
        return QStringLiteral("Ruby");
    case CodeLanguage::swift:
        return QStringLiteral("Swift");
    case CodeLanguage::kotlin:
        return QStringLiteral("Kotlin");
    case CodeLanguage::cpp:
        return QStringLiteral("C++");
    case CodeLanguage::rust:
        return QStringLiteral("Rust");
    }
    // A language without a case above has an empty label.
    return {};
}

QString buildSnippet(CodeLanguage language, const SavedRequest& request, const VariableMap& variables) {
    // Resolved once, before the choice of language, so that all generators start from the same
    // URL, headers and body.
    const Resolved r = resolve(request, variables);
    switch (language) {
    case CodeLanguage::javascript:
        return javascript(r);
    case CodeLanguage::python:
        return python(r);
    case CodeLanguage::php:
        return php(r);
    case CodeLanguage::dart:
        return dart(r);
    case CodeLanguage::java:
        return java(r);
    case CodeLanguage::csharp:
        return csharp(r);
    case CodeLanguage::nodejs:
        return nodejs(r);
    case CodeLanguage::go:
        return go(r);
    case CodeLanguage::ruby:
        return ruby(r);
    case CodeLanguage::swift:
        return swift(r);
    case CodeLanguage::kotlin:
        return kotlin(r);
    case CodeLanguage::cpp:
        return cpp(r);
    case CodeLanguage::rust:
        return rust(r);
    }
    // Without a matching generator the snippet is empty.
    return {};
}

QString jsonStringLiteral(const QString& text) {
    static constexpr char hex[] = "0123456789abcdef";
    QString out;
    // Room for the text and its two quotes; escapes make the string grow beyond it when needed.
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool high = QChar::isHighSurrogate(c);
        // Both halves must be present and in order. A pair is copied unchanged, so characters
        // outside the basic plane stay readable in the literal.
        const bool paired = high && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
        if (paired) {
            out += text[i];
            out += text[++i];
            continue;
        }
        // Asked before the numeric form, so a character with a short escape gets that one; null
        // means that it has none.
        if (const char* escape = jsonShortEscape(c)) {
            out += QLatin1String(escape);
            continue;
        }
        // Control characters without a short escape and lone surrogates are written by number. A
        // lone surrogate left as it is could not be encoded as UTF-8 and would be lost when the
        // text is saved or sent.
        if (c < 0x20 || QChar::isSurrogate(c)) {
            out += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hex[(c >> shift) & 0xF]);
        } else {
            out += QChar(c);
        }
    }
    out += u'"';
    return out;
}

} // namespace orvella
