/*
 * Hands a web address to the desktop after checking its scheme, because
 * QDesktopServices::openUrl() also takes others, such as file or mailto, and would start whatever
 * program handles them.
 */
#include "services/oauth/open_url.h"

#include "models/errors.h"

#include <QDesktopServices>

namespace orvella {

void openBrowser(const QUrl& uri) {
    const QString scheme = uri.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        throw AppError(
            QStringLiteral("Only http and https addresses can be opened in the browser, not \"%1\"")
                .arg(uri.toString()));
    }
    if (!QDesktopServices::openUrl(uri))
        throw AppError(QStringLiteral("Cannot open the browser for %1").arg(uri.toString()));
}

} // namespace orvella
