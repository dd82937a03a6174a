#pragma once

#include "services/http/http_client.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

namespace orvella::test {

// Stands in for the user's browser while it exists: every http URL that the program opens through
// QDesktopServices comes to open() and runs the script. visit() fetches a URL the way a browser would,
// following redirects, and keeps the final answer in pages.
class TestBrowser : public QObject {
    Q_OBJECT
public:
    TestBrowser();
    ~TestBrowser() override;

    std::function<void(const QUrl&)> script;
    QList<QUrl> opened;
    QList<HttpReply> pages;

    void visit(const QByteArray& url);

public slots:
    void open(const QUrl& url);
};

} // namespace orvella::test
