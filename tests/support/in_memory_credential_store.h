#pragma once

#include "services/platform/credential_store.h"

#include <QHash>

#include <functional>
#include <optional>
#include <vector>

namespace orvella::test {

// A credential store held in memory. Operations complete at once, or, while `holdAnswers` is set, when
// answerHeld() is called (a store still working when the program is killed); while `failure` is set,
// every one fails with that error text as an unavailable store does.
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
        apply([this, entry, value] { entries.insert(entry, value); }, done);
    }

    void remove(const QString& entry, Done done) override {
        ++removals;
        apply([this, entry] { entries.remove(entry); }, done);
    }

    void waitForPending(int) override {}

    // Stores what the held operations wrote and answers them, in order.
    void answerHeld() {
        auto held = std::move(m_held);
        m_held.clear();
        for (auto& operation : held)
            operation();
    }

    QHash<QString, QString> entries;
    std::optional<QString> failure;
    bool holdAnswers = false;
    int reads = 0;
    int writes = 0;
    int removals = 0;

private:
    void apply(std::function<void()> change, const Done& done) {
        auto operation = [this, change = std::move(change), done] {
            if (!failure)
                change();
            if (done)
                done(failure ? Result{Status::unavailable, {}, *failure} : Result{});
        };
        if (holdAnswers)
            m_held.push_back(std::move(operation));
        else
            operation();
    }

    std::vector<std::function<void()>> m_held;
};

} // namespace orvella::test
