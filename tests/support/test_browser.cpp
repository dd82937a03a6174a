/*
 * Takes over the desktop services' http scheme for the object's lifetime, so that opened URLs are
 * recorded and scripted in the test process.
 */
#include "support/test_browser.h"

#include <QDesktopServices>

namespace orvella::test {

TestBrowser::TestBrowser() {
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
}

TestBrowser::~TestBrowser() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestBrowser::visit(const QByteArray& url) {
    HttpRequest request;
    request.url = url;
    HttpClient::send(request, this, [this](HttpReply reply) { pages.append(reply); });
}

void TestBrowser::open(const QUrl& url) {
    // Recorded before the script runs, so the script already finds the URL in opened.
    opened.append(url);
    if (script)
        script(url);
}

} // namespace orvella::test
