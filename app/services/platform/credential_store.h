#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace orvella {

// The system's credential store, one secret text per entry name.
class CredentialStore {
public:
    enum class Status {
        ok,
        notFound,
        // No store, a locked one, a refusal or a time-out: the entry's content is unknown.
        unavailable,
    };
    struct Result {
        Status status = Status::ok;
        QString value;
        QString error;
    };
    using Done = std::function<void(const Result&)>;

    virtual ~CredentialStore() = default;

    // Reads an entry, waiting at most the store's own time limit.
    virtual Result read(const QString& entry) = 0;
    // Replace or remove an entry without waiting; `done` runs once the store has answered. Operations
    // take effect in the order they were started; removing a missing entry is ok.
    virtual void write(const QString& entry, const QString& value, Done done) = 0;
    virtual void remove(const QString& entry, Done done) = 0;
    // Waits at most `timeoutMs` until every write and removal started so far has been answered.
    virtual void waitForPending(int timeoutMs) = 0;
};

// Credential store of the desktop session (Secret Service on Linux, Keychain on macOS).
// Entries are kept under one service name; writes and removals run one after the other.
class KeychainCredentialStore : public QObject, public CredentialStore {
    Q_OBJECT

public:
    explicit KeychainCredentialStore(const QString& service, int readTimeoutMs = 15000,
                                     QObject* parent = nullptr);

    Result read(const QString& entry) override;
    void write(const QString& entry, const QString& value, Done done) override;
    void remove(const QString& entry, Done done) override;
    void waitForPending(int timeoutMs) override;

signals:
    void idle();

private:
    struct Operation {
        QString entry;
        std::optional<QString> value; // none removes the entry
        Done done;
    };

    void startNext();

    QString m_service;
    int m_readTimeoutMs;
    std::deque<Operation> m_queue;
    bool m_running = false;
};

} // namespace orvella
