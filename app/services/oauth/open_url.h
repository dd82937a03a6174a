#pragma once

#include <QUrl>

namespace orvella {

// Opens an http or https address in the user's default browser and returns once it was handed over.
// Other schemes are refused; both that and a failure to hand it over raise AppError.
void openBrowser(const QUrl& uri);

} // namespace orvella
