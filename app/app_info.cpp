/*
 * The window title and user agent derive from one version literal and page links from one site
 * address, so each is changed in a single place.
 */
#include "app_info.h"

#include <QStringList>

namespace orvella {

QString AppInfo::appVersion() {
    return QStringLiteral("1.5.0");
}

QString AppInfo::shortVersion() {
    const QString version = appVersion();
    const QStringList parts = version.split(u'.');
    // "1.5.0" gives "1.5"; a version without a dot comes back whole.
    if (parts.size() < 2)
        return version;
    return parts[0] + u'.' + parts[1];
}

QString AppInfo::windowTitle() {
    return QStringLiteral("Orvella") + QStringLiteral(" - Vers. ") + shortVersion();
}

QString AppInfo::userAgent() {
    return QStringLiteral("Orvella/") + appVersion();
}

QString AppInfo::siteBaseUrl() {
    return QStringLiteral("https://orvella.app");
}

QString AppInfo::pageUrl(const QString& languageCode, const QString& page) {
    QString code = languageCode;
    // "nl_be" becomes "nl-be"; letter case stays as given.
    code.replace(u'_', u'-');
    return siteBaseUrl() + u'/' + code + u'/' + page + u'/';
}

} // namespace orvella
