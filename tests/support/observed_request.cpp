/*
 * Reduces a received request to a form that tests can compare, and prints that form for their
 * failure messages. observe() drops headers that clients add by themselves and splits multipart
 * bodies into fields. Depending on the HeaderForm it keeps header lines as received, or normalizes
 * and sorts them, joining repeated names if asked.
 */
#include "support/observed_request.h"

#include "services/http/query_encoding.h"

#include <QHash>
#include <QTest>

#include <algorithm>

namespace orvella::test {

namespace {

QList<std::pair<QString, QString>> multipartFields(const QByteArray& body, const QByteArray& boundary) {
    QList<std::pair<QString, QString>> fields;
    const QByteArray delimiter = "--" + boundary;
    for (qsizetype at = body.indexOf(delimiter); at >= 0;) {
        const qsizetype next = body.indexOf(delimiter, at + delimiter.size());
        const QByteArray part = body.mid(at + delimiter.size(), next < 0 ? -1 : next - at - delimiter.size());
        // Moved on before the checks, so that skipping a part cannot loop forever. The closing
        // delimiter leaves a part without a name, which is skipped here.
        at = next;
        const qsizetype nameAt = part.indexOf("name=\"");
        const qsizetype contentAt = part.indexOf("\r\n\r\n");
        if (nameAt < 0 || contentAt < 0)
            continue;
        // The 6 is the length of name=" and the first match counts, so name has to stand before
        // filename.
        const QByteArray name = part.mid(nameAt + 6, part.indexOf('"', nameAt + 6) - nameAt - 6);
        // Skips the blank line and drops the line break that belongs to the next delimiter.
        fields.append({QString::fromUtf8(name), QString::fromUtf8(part.mid(contentAt + 4).chopped(2))});
    }
    return fields;
}

QList<std::pair<QString, QString>> urlEncodedFields(const QByteArray& body) {
    QList<std::pair<QString, QString>> fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        fields.append(
            {decodeQueryComponent(QString::fromLatin1(pair.left(equals))),
             decodeQueryComponent(QString::fromLatin1(equals < 0 ? QByteArray() : pair.mid(equals + 1)))});
    }
    return fields;
}

// Only enabled rows count, and the caller must pass the name in lower case.
bool rowGives(const SavedRequest& request, QByteArrayView lowerCaseName) {
    return std::any_of(request.headers.cbegin(), request.headers.cend(),
                       [lowerCaseName](const KeyValue& row) {
                           return row.enabled && row.key.trimmed().toUtf8().toLower() == lowerCaseName;
                       });
}

// "name: value" lines with the lines of one name joined into the first.
QList<QByteArray> joinedLines(const QList<QByteArray>& lines) {
    QList<QByteArray> joined;
    QHash<QByteArray, qsizetype> places;
    for (const QByteArray& line : lines) {
        const QByteArray name = line.left(line.indexOf(':'));
        const auto found = places.constFind(name);
        if (found == places.cend()) {
            places.insert(name, joined.size());
            joined << line;
        } else {
            // Skips the name and ": ", so "a: 1" and "a: 2" become "a: 1, 2". This needs the
            // uniform lines that observe() builds for this form.
            joined[*found] += ", " + line.mid(name.size() + 2);
        }
    }
    return joined;
}

} // namespace

ObservedRequest observe(const ReceivedRequest& received, const SavedRequest& request, HeaderForm form) {
    QList<QByteArray> ownFields = {"host", "content-length", "accept-encoding", "expect", "connection"};
    // Fields a client adds on its own: fetch's, and the HTTP/2 upgrade offer of Java's client.
    for (const char* name :
         {"user-agent", "accept", "accept-language", "sec-fetch-mode", "upgrade", "http2-settings"}) {
        // A field that the saved request sets itself stays in the comparison; the five listed
        // above are dropped either way.
        if (!rowGives(request, name))
            ownFields << name;
    }
    ObservedRequest o{received.method, received.target, {}, received.header("content-type"), {},
                      received.body};
    for (const QByteArray& line : received.headerLines) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (ownFields.contains(name) || name == "content-type")
            continue;
        o.headers << (form == HeaderForm::exact ? line : name + ": " + line.mid(colon + 1).trimmed());
    }
    const qsizetype boundaryAt = o.contentType.indexOf("; boundary=");
    if (o.contentType.startsWith("multipart/form-data") && boundaryAt > 0) {
        // The boundary is whatever follows the 11 characters of "; boundary=", so it must be the
        // last parameter and unquoted.
        o.fields = multipartFields(received.body, o.contentType.mid(boundaryAt + 11));
        // Boundaries differ between clients, so the text is masked and the raw body, which
        // contains it, is cleared.
        o.contentType = o.contentType.left(boundaryAt) + "; boundary=...";
        o.body.clear();
    }
    // Joining comes before sorting, so that the values of one name keep the order in which they
    // arrived.
    if (form == HeaderForm::joined)
        o.headers = joinedLines(o.headers);
    if (form != HeaderForm::exact) {
        std::sort(o.headers.begin(), o.headers.end());
        // In the exact form the encoded body stays as raw bytes.
        if (o.contentType.startsWith("application/x-www-form-urlencoded") && !o.body.isEmpty()) {
            o.fields = urlEncodedFields(o.body);
            o.body.clear();
        }
    }
    return o;
}

char* toString(const ObservedRequest& o) {
    QStringList fields;
    for (const auto& [name, value] : o.fields)
        fields << name + u'=' + value;
    const QByteArray text = o.method + ' ' + o.target + "\n  headers: " + o.headers.join(" | ") +
                            "\n  content-type: " + o.contentType +
                            "\n  fields: " + fields.join(u" | ").toUtf8() + "\n  body: " + o.body;
    // QtTest frees the returned text with delete[], which matches qstrdup. The copy stops at the
    // first zero byte, so a binary body may print shortened.
    return qstrdup(text.constData());
}

} // namespace orvella::test
