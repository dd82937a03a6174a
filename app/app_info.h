#pragma once

#include <QString>

namespace orvella {

// The program's version texts, window title and web-site links.
class AppInfo {
public:
    static QString appVersion();
    static QString shortVersion();
    static QString windowTitle();
    // The User-Agent of the program's own requests: the product name, a slash and the version.
    static QString userAgent();
    // Address of a page of the product web site in the given UI language, e.g. ".../nl-be/privacy-policy/".
    static QString pageUrl(const QString& languageCode, const QString& page);
    // Scheme and host of the product web site.
    static QString siteBaseUrl();
};

} // namespace orvella
