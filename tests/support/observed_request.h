#pragma once

#include "support/test_support.h"

#include "models/saved_request.h"
#include "support/test_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace orvella::test {

// What two senders of one request must agree on, as a recording server saw it. Left out are only the
// fields that each client writes for itself: Host, Content-Length, the accepted codings, Expect and
// Connection, and the fields some clients add on their own (User-Agent, Accept, Accept-Language,
// Sec-Fetch-Mode, an HTTP/2 upgrade offer) unless a header row gives them. The Content-Type is compared on
// its own, as clients write it in different places, with a multipart boundary (random per send) replaced
// by "..."; multipart fields are compared parsed.
struct ObservedRequest {
    QByteArray method;
    QByteArray target;
    QList<QByteArray> headers;
    QByteArray contentType;
    QList<std::pair<QString, QString>> fields;
    QByteArray body;

    bool operator==(const ObservedRequest&) const = default;
};

enum class HeaderForm {
    // The header lines exactly as written, in order.
    exact,
    // Names in lower case, values without the blanks around them, sorted; URL-encoded bodies compared as
    // decoded fields. For clients that order, spell or encode these their own way with the same meaning.
    meaning,
    // As meaning, with the lines of one name joined into one, their values separated by ", " in the order
    // they came. For clients that send a name once.
    joined
};

ObservedRequest observe(const ReceivedRequest& received, const SavedRequest& request, HeaderForm form);

// For failure messages.
char* toString(const ObservedRequest& observed);

// A request against the replay server's `{{base}}`, as the replay tables write them.
inline SavedRequest request(const QString& method, const QString& path) {
    return blankRequest(method, QStringLiteral("{{base}}") + path);
}

} // namespace orvella::test
