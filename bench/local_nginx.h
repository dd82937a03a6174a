/*
 * Picks a free loopback port, writes an nginx.conf into the served directory and runs nginx with
 * it as a child process. The constructor does all of this and returns early on failure, so a
 * caller asks running() before relying on url(). Configuration, pid file, error log and temporary
 * directories all lie under the root, which must therefore be writable.
 */
#pragma once

// A local nginx serving the files of one directory on 127.0.0.1, for the benches that send through
// the real HTTP stack. Stopped when destroyed.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace orvella::bench {

inline bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

class LocalNginx {
public:
    // Serves `root` with `defaultType` as the Content-Type of every file.
    LocalNginx(const QString& root, const QByteArray& defaultType) {
        const QString nginx =
            QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
        if (nginx.isEmpty())
            return;
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe is closed again so that nginx can
        // bind the same number.
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        const QByteArray r = root.toUtf8();
        // With no daemon and no master process, nginx stays the very process that QProcess
        // started, so terminate() in the destructor reaches it.
        const QByteArray conf = "daemon off; master_process off; worker_processes 1;\n"
                                "pid " +
                                r + "/nginx.pid; error_log " + r +
                                "/error.log;\n"
                                "events { worker_connections 64; }\n"
                                "http { access_log off; keepalive_requests 100000; sendfile on;\n"
                                "  client_body_temp_path " +
                                r + "/body; proxy_temp_path " + r +
                                "/proxy;\n"
                                "  fastcgi_temp_path " +
                                r + "/fcgi; uwsgi_temp_path " + r +
                                "/uwsgi;\n"
                                "  scgi_temp_path " +
                                r +
                                "/scgi;\n"
                                "  server { listen 127.0.0.1:" +
                                QByteArray::number(m_port) + "; root " + r + "; default_type " + defaultType +
                                "; } }\n";
        if (!writeFile(root + QStringLiteral("/nginx.conf"), conf))
            return;
        m_server.start(
            nginx, {QStringLiteral("-p"), root, QStringLiteral("-c"), root + QStringLiteral("/nginx.conf")});
        // A started process may not accept connections yet, so running() turns true only once a
        // connection has succeeded.
        m_running = m_server.waitForStarted() && waitUntilListening();
    }

    ~LocalNginx() {
        // Without a started process both calls return at once; otherwise nginx gets up to five
        // seconds to quit.
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    // False when nginx is missing or did not start (scripts/setup installs it).
    bool running() const { return m_running; }
    QByteArray url(const QByteArray& path) const {
        return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
    }
    QByteArray errors() { return m_server.readAllStandardError(); }

private:
    bool waitUntilListening() {
        // Each try waits up to 50 ms for the connection and then 20 ms, so 200 tries take about 14
        // s at worst. A refused connection fails sooner.
        for (int attempt = 0; attempt < 200; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(50))
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    QProcess m_server;
    quint16 m_port = 0;
    bool m_running = false;
};

} // namespace orvella::bench
