#pragma once

#include "services/platform/credential_store.h"

#include <QHash>

#include <optional>

namespace orvella::test {

// A credential store held in memory. Operations complete at once; while `failure` is set, every one
// fails with that error text as an unavailable store does.
class InMemoryCredentialStore : public CredentialStore {
public:
    Result read(const QString& entry) override {
        ++reads;
        if (failure)
            return {Status::unavailable, {}, *failure};
        const auto found = entries.constFind(entry);
        if (found == entries.cend())
            return {Status::notFound, {}, {}};
        return {Status::ok, *found, {}};
    }

    void write(const QString& entry, const QString& value, Done done) override {
        ++writes;
        if (!failure)
            entries.insert(entry, value);
        finish(done);
    }

    void remove(const QString& entry, Done done) override {
        ++removals;
        if (!failure)
            entries.remove(entry);
        finish(done);
    }

    void waitForPending(int) override {}

    QHash<QString, QString> entries;
    std::optional<QString> failure;
    int reads = 0;
    int writes = 0;
    int removals = 0;

private:
    void finish(const Done& done) const {
        if (done)
            done(failure ? Result{Status::unavailable, {}, *failure} : Result{});
    }
};

} // namespace orvella::test
