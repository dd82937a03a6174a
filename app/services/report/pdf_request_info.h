#pragma once

#include "services/http/request_service.h"

#include <QList>
#include <QPair>
#include <QString>

namespace orvella {

struct SavedRequest;

// What the PDF report shows of the request that produced a response. All empty: no request.
struct PdfRequestInfo {
    QString method;
    // The display URL without its query string.
    QString url;
    // Names the suggested file.
    QString name;
    // Enabled rows with a key, key trimmed, both resolved.
    QList<QPair<QString, QString>> params;
    QList<QPair<QString, QString>> headers;
    // "raw, " and the raw language, or the form body type, or "".
    QString bodyLabel;
    QString body;

    // `request` has its effective authentication applied already; `variables` are the resolved ones.
    static PdfRequestInfo from(const SavedRequest& request, const VariableMap& variables);
    // A copy with the URL's, the sensitive rows' and the body's literal secrets hidden.
    PdfRequestInfo redacted() const;

    bool operator==(const PdfRequestInfo&) const = default;
};

} // namespace orvella
