#pragma once

#include "models/saved_request.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>

namespace orvella {

// A cURL command that gives no request: no URL, or data that cannot be decoded.
class CurlParseException : public std::runtime_error {
public:
    enum class Reason { noUrl, undecodableData };

    explicit CurlParseException(Reason reason = Reason::noUrl, QString data = {})
        : std::runtime_error("cURL command not recognized"), m_reason(reason), m_data(std::move(data)) {}

    Reason reason() const { return m_reason; }
    // With undecodableData: the piece of form data, as written, that is not valid URL encoding.
    const QString& data() const { return m_data; }

private:
    Reason m_reason;
    QString m_data;
};

// Turns a pasted cURL command line into a new, not yet stored request. Reads nothing, runs nothing.
class CurlParser {
public:
    static SavedRequest parse(const QString& command, const QString& collectionId,
                              const std::optional<QString>& folderId = std::nullopt);
    // Shell words with quotes removed: POSIX quoting, ANSI-C quoting, backslash and caret continuations.
    static QStringList tokenize(const QString& text);
    static QString _nameFor(const QString& url);
};

} // namespace orvella
