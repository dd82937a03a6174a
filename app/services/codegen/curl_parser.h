#pragma once

#include "models/saved_request.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace orvella {

// A cURL command that gives no request: no URL.
class CurlParseException : public std::runtime_error {
public:
    CurlParseException() : std::runtime_error("cURL command not recognized") {}
};

// Turns a pasted cURL command line into a new, not yet stored request. Reads nothing, runs nothing.
class CurlParser {
public:
    // `unreadInputs` receives, in order, the files the command reads its data, form fields, headers or
    // cookies from ("-" for standard input); their contents are not in the request.
    static SavedRequest parse(const QString& command, const QString& collectionId,
                              const std::optional<QString>& folderId = std::nullopt,
                              QStringList* unreadInputs = nullptr);
    // Shell words with quotes removed: POSIX quoting, ANSI-C quoting, backslash and caret continuations;
    // a command copied for the Windows command prompt (words in ^"...^") as cmd and the C runtime read it.
    static QStringList tokenize(const QString& text);
    static QString _nameFor(const QString& url);
};

} // namespace orvella
