#pragma once

#include "models/auth_config.h"

#include <QString>

namespace orvella {

// Decides which names are sensitive and hides their literal values behind the marker.
class ExportRedactor {
public:
    static const QString marker;

    static bool isSensitiveName(const QString& name);
    // Not empty and no variable reference.
    static bool _isLiteral(const QString& value);
    static QString value(const QString& name, const QString& value);
    static AuthConfig auth(const AuthConfig& config);
    // JSON, markup or name=value text, chosen by the first non-blank character.
    static QString body(const QString& text);
    static QString jsonBody(const QString& text);
    static QString xmlBody(const QString& text);
    static QString textBody(const QString& text);
    static QString url(const QString& text);
    static QString strip(const QString& text);
};

} // namespace orvella
