/*
 * Runs the sync of the signed-in user's data: it fetches the key record, sets up or unlocks the
 * data key, then pulls and pushes in passes that a timer repeats. A change of user loads sync.json
 * and the stored key, after which refresh() decides whether to set up, unlock or sync. Both ways
 * of unlocking end in _keyUnlocked(), which saves the key and starts a pass. Answers come back
 * through callbacks, so the operations remember the m_generation they began with and drop what
 * belongs to a former user.
 */
#include "state/sync_state.h"

#include "db/atomic_file.h"
#include "db/database.h"
#include "i18n/i18n.h"
#include "models/errors.h"
#include "models/json_text.h"
#include "models/utf8_text.h"
#include "services/account/auth_api.h"
#include "services/crypto/sync_crypto.h"
#include "services/http/when_finished.h"
#include "services/platform/credential_store.h"
#include "state/app_notice.h"
#include "state/app_state.h"
#include "state/auth_state.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>
#include <memory>

namespace orvella {

namespace {

using Json = nlohmann::ordered_json;

// Translation keys, not texts: m_error holds one of these, and t() turns a key into the words of a
// notice.
const QString errNetwork = QStringLiteral("a.err_network");
const QString errGeneric = QStringLiteral("a.err_generic");
const QString errWrongKey = QStringLiteral("s.err_wrong");
const QString errSessionEnded = QStringLiteral("s.session_ended");

void logLine(const char* prefix, const QString& error) {
    qWarning().noquote() << QString::fromUtf8(prefix) + error;
}

// The pointer must not be null, since std::rethrow_exception has no defined behaviour for that.
// The same holds for the two checks further down that rethrow.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Shared because the success and failure callbacks both capture it, and a QPromise itself can only
// be moved. Each path has to finish it: dropping the last reference unfinished cancels the future
// instead.
template <typename T> std::shared_ptr<QPromise<T>> startedPromise() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T> void fail(const std::shared_ptr<QPromise<T>>& promise, std::exception_ptr error) {
    // The exception has to be set before finish(), because a finished promise takes no more
    // outcomes.
    promise->setException(error);
    promise->finish();
}

// A text entry of the key record; a record without it is a damaged server answer.
QString keyInfoText(const std::optional<Json>& keyInfo, const char* name) {
    if (!keyInfo)
        throw StateError(QStringLiteral("The sync key record has not been received"));
    const auto found = keyInfo->find(name);
    if (found == keyInfo->end() || !found->is_string())
        throw FormatError(QStringLiteral("The sync key record lacks %1").arg(QLatin1String(name)));
    return fromJsonString(found->get<std::string>());
}

// A text as compact JSON, as sync.json holds it.
QByteArray jsonBytes(const std::string& text) {
    return QByteArray::fromStdString(compactJsonBytes(Json(text)));
}

// The service no longer knows the session: a 401 on a call made with its token.
bool sessionRefused(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthException& failure) {
        // A missing session is reported by _call() with status 401 too, without asking the
        // service. Its code is excluded here so that being signed out locally is not taken for a
        // session the service ended.
        return failure.status() == 401 && failure.code() != QLatin1String("session_missing");
    } catch (...) {
        return false;
    }
}

bool isNetworkFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthException& failure) {
        return failure.code() == QLatin1String("network");
    } catch (...) {
        return false;
    }
}

// Dropped answers of a user who is no longer the current one.
class UserChanged : public AppError {
public:
    UserChanged() : AppError(QStringLiteral("The signed-in user changed")) {}
};

} // namespace

QString syncStatusText(SyncStatus status) {
    // Indexed by the enum's numeric value, so the names must stand in the enum's order, and a new
    // status needs its name at the same place.
    static const char* const names[] = {"signedOut", "checking", "needsSetup", "locked", "ready", "syncing"};
    return QStringLiteral("SyncStatus.") + QLatin1String(names[static_cast<int>(status)]);
}

SyncController::SyncController(AuthController& auth, AppState& app, CredentialStore& credentials,
                               QObject* parent)
    : QObject(parent), m_auth(auth), m_app(app), m_credentials(credentials) {
    connect(&m_timer, &QTimer::timeout, this, [this] { sync(); });
    connect(&m_auth, &AuthController::changed, this, &SyncController::_onAuthChanged);
    connect(&m_app, &AppState::changed, this, [this] {
        m_listsUntouched = false;
        m_pushSettled = false;
    });
}

void SyncController::_onAuthChanged() {
    // Three cases: no session clears the state in memory, the same user only resumes a session
    // that had ended, and another user loads that user's file. Nothing on disk or in the
    // credential store is deleted at sign-out, so a later sign-in finds the key and the hashes
    // again.
    const auto& session = m_auth.session();
    if (!session) {
        m_timer.stop();
        // Raised at sign-out as well as at a change of user, so that answers still on their way
        // fail _sameUser() and cannot fill the state just cleared.
        ++m_generation;
        m_userGuid.reset();
        m_keyInfo.reset();
        m_dataKey.reset();
        m_storedKey.reset();
        m_cursor.reset();
        _clearHashes();
        _forgetRowTexts(false);
        m_sentBoxes.clear();
        m_endedSession.reset();
        m_status = SyncStatus::signedOut;
        m_error.reset();
        emit changed();
        return;
    }
    _applyInterval(session->syncIntervalSeconds);
    if (m_userGuid == session->user.guid) {
        // Signed in again after the service ended the session: sync takes up where it stopped.
        if (m_endedSession && *m_endedSession != session->token) {
            m_endedSession.reset();
            m_error.reset();
            emit changed();
            refresh();
        }
        return;
    }
    m_endedSession.reset();
    m_timer.stop();
    ++m_generation;
    m_userGuid = session->user.guid;
    m_keyInfo.reset();
    // Must follow the new m_userGuid, from which both the file path and the credential entry are
    // made, and precede refresh(), which picks ready or locked by whether a data key was loaded.
    _loadFile();
    refresh();
}

QString SyncController::_file() const {
    return AppDatabase::dataDirectory(m_userGuid) + QStringLiteral("/sync.json");
}

QString SyncController::_keyEntry() const {
    return QStringLiteral("sync-data-key:") + m_userGuid.value_or(QString());
}

SyncController::~SyncController() = default;

void SyncController::_loadFile() {
    constexpr char prefix[] = "Impossibile leggere sync.json: ";
    // A save still on its way would be read half old, or land over what is read now.
    m_fileWriter.flush();
    m_dataKey.reset();
    m_storedKey.reset();
    m_cursor.reset();
    _clearHashes();
    _forgetRowTexts(false);
    m_sentBoxes.clear();
    m_keyOpened = false;
    // Written again at the next save unless it is read whole below.
    m_fileStale = true;
    try {
        const CredentialStore::Result stored = m_credentials.read(_keyEntry());
        if (stored.status == CredentialStore::Status::ok) {
            const auto key = SyncCrypto::decodeBase64(stored.value);
            // Only a key of exactly 32 bytes is taken. Setting m_storedKey along with m_dataKey
            // tells _saveFile() that the store already holds it; a key that is refused leaves both
            // empty, and refresh() can then end in locked.
            if (key && key->size() == 32) {
                m_dataKey = *key;
                m_storedKey = *key;
            }
        } else if (stored.status == CredentialStore::Status::unavailable) {
            logLine(prefix, stored.error);
        }

        QFile file(_file());
        // For a user without a file this leaves m_fileStale set, so the next save creates one even
        // if no hash has changed. A key read above stays in use.
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(file.errorString());
        const Json json = parseJsonText(decodeUtf8(file.readAll()));
        if (!json.is_object())
            throw FormatError(QStringLiteral("not a JSON object"));
        if (const auto cursor = json.find("cursor"); cursor != json.end() && !cursor->is_null()) {
            if (!cursor->is_string())
                throw FormatError(QStringLiteral("\"cursor\" is not a text"));
            m_cursor = fromJsonString(cursor->get<std::string>());
        }
        const auto readHashes = [&](const char* key, SyncHashes& into) {
            const auto hashes = json.find(key);
            if (hashes == json.end() || !hashes->is_object())
                return;
            // A text value is taken without its quotes, and any other value is kept as its JSON
            // text: "abc" is stored as abc, {"a":1} as {"a":1}. A member that is missing or not an
            // object leaves the table empty rather than failing the load.
            for (const auto& [id, hash] : hashes->items())
                into.set(fromJsonString(id), hash.is_string() ? fromJsonString(hash.get<std::string>())
                                                              : fromJsonString(hash.dump()));
        };
        readHashes("hashes", m_hashes);
        // Absent in files of earlier versions: records are then judged by their item's hash.
        readHashes("records", m_recordHashes);
        // Absent in files of earlier versions: a record changed on both sides then keeps the local one.
        if (const auto bases = json.find("bases"); bases != json.end() && bases->is_object()) {
            for (const auto& [id, row] : bases->items()) {
                if (row.is_object())
                    m_bases.set(fromJsonString(id), QString::fromStdString(compactJsonBytes(row)));
            }
        }
        // Absent in files of earlier versions: no edit of this install's is then awaiting an answer.
        if (const auto edits = json.find("ownEdits"); edits != json.end() && edits->is_object()) {
            for (const auto& [id, fields] : edits->items()) {
                // An entry counts only as a non-empty object of texts: {"name":"x"} is kept, while
                // {} and {"name":1} are passed over without failing the load.
                const bool valid = fields.is_object() && !fields.empty() &&
                                   std::all_of(fields.begin(), fields.end(),
                                               [](const Json& value) { return value.is_string(); });
                if (valid)
                    m_ownEdits.set(fromJsonString(id), QString::fromStdString(compactJsonBytes(fields)));
            }
        }
        if (const auto held = json.find("heldDeletions"); held != json.end() && held->is_array()) {
            for (const Json& guid : *held) {
                if (guid.is_string())
                    m_heldDeletions.append(fromJsonString(guid.get<std::string>()));
            }
        }
        // Written by earlier versions: moved into the credential store and not written again.
        const auto legacy = json.find("dataKey");
        // Reached only when everything before it was read, so a throw further up leaves the flag
        // set. A file that still holds the old member is stale even if its key is unusable,
        // because only a rewrite drops that member.
        m_fileStale = legacy != json.end();
        if (legacy != json.end() && legacy->is_string()) {
            const auto key = SyncCrypto::decodeBase64(fromJsonString(legacy->get<std::string>()));
            if (key && key->size() == 32) {
                // This key replaces one read from the credential store. As m_storedKey is left
                // alone, _saveFile() sees a difference and writes the key to the store, then
                // writes the file without it.
                m_dataKey = *key;
                _saveFile();
            }
        }
    } catch (const std::exception& failure) {
        // A file that cannot be read does not stop the sign-in: what was read before the failure
        // stays, and the next save replaces the file.
        logLine(prefix, QString::fromUtf8(failure.what()));
    }
}

void SyncController::_saveFile() {
    static constexpr char prefix[] = "Impossibile salvare sync.json: ";
    if (!m_userGuid)
        return;
    try {
        // Comes before the check of m_fileStale, so a new key is stored even when the file itself
        // needs no writing.
        if (m_dataKey && m_storedKey != m_dataKey) {
            // Set before the write has succeeded, so that saves made meanwhile do not write the
            // same key again. A failure resets it below, which makes the two differ and the next
            // save try again.
            m_storedKey = m_dataKey;
            const QString entry = _keyEntry();
            m_credentials.write(
                entry, QString::fromLatin1(m_dataKey->toBase64()),
                [self = QPointer<SyncController>(this), entry](const CredentialStore::Result& result) {
                    if (result.status == CredentialStore::Status::ok)
                        return;
                    logLine(prefix, result.error);
                    // Kept in memory for this run; tried again at the next save.
                    if (self && self->_keyEntry() == entry)
                        self->m_storedKey.reset();
                });
        }
        if (!m_fileStale)
            return;
        const QString path = _file();
        makePrivateDirectory(QFileInfo(path).absolutePath());
        // Megabytes at tens of thousands of requests, written after every push chunk: encoded and
        // written on the writer's thread, from texts that stay shared until the next change.
        m_fileStale = false;
        m_fileWriter.write(
            path,
            [content = FileContent{m_cursor, m_hashes.snapshot(), m_recordHashes.snapshot(),
                                   m_bases.snapshot(), m_ownEdits.snapshot(),
                                   m_heldDeletions}](QByteArray& out) { content.appendJson(out); },
            FileAccess::ownerOnly,
            [this, generation = m_generation](const QString& reason) {
                logLine(prefix, reason);
                // Written again at the next save.
                QMetaObject::invokeMethod(this, [this, generation] { m_fileStale |= _sameUser(generation); });
            });
    } catch (const std::exception& failure) {
        logLine(prefix, QString::fromUtf8(failure.what()));
    }
}

void SyncController::FileContent::appendJson(QByteArray& out) const {
    // The member names must match those _loadFile() looks up. With no cursor and no entries the
    // result is {"cursor":null,"hashes":{},"records":{},"bases":{},"ownEdits":{}}, and null is
    // read back as no cursor.
    out += "{\"cursor\":";
    out += cursor ? jsonBytes(toJsonString(*cursor)) : QByteArray("null");
    out += ",\"hashes\":";
    hashes.appendJson(out);
    out += ",\"records\":";
    records.appendJson(out);
    out += ",\"bases\":";
    bases.appendJson(out);
    out += ",\"ownEdits\":";
    ownEdits.appendJson(out);
    if (!heldDeletions.isEmpty()) {
        Json held = Json::array();
        for (const QString& guid : heldDeletions)
            held.push_back(toJsonString(guid));
        out += ",\"heldDeletions\":";
        out += QByteArray::fromStdString(compactJsonBytes(held));
    }
    out += '}';
}

void SyncController::_call(const QString& name, const Json& body, DataDone done) {
    // Posts with the session's token and passes the answer's data, or the error, to done. Without
    // a session done runs at once, before this method returns, so callers must have their state
    // ready before calling.
    const auto& session = m_auth.session();
    if (!session) {
        done(std::nullopt,
             std::make_exception_ptr(AuthException(401, QStringLiteral("session_missing"), QString())));
        return;
    }
    whenFinished(AuthApi::post(name, body, session->token), this,
                 [this, done = std::move(done)](std::optional<Json> answer, std::exception_ptr error) {
                     if (error) {
                         done(std::nullopt, error);
                         return;
                     }
                     // An answer whose data is missing or null becomes an empty object, so that
                     // callers can search it without a check of their own.
                     Json data = Json::object();
                     if (const auto found = answer->find("data"); found != answer->end() && !found->is_null())
                         data = std::move(*found); // a pulled page is large: not copied
                     _applyInterval(AuthApi::syncIntervalOf(data));
                     done(std::move(data), nullptr);
                 });
}

void SyncController::_applyInterval(std::optional<int> seconds) {
    if (!seconds)
        return;
    const int clamped = std::clamp(*seconds, minimumIntervalSeconds, maximumIntervalSeconds);
    // Answers can bring an interval at any time, so an unchanged one must not restart the timer:
    // each restart would put off the next pass. A changed one restarts a running timer at once,
    // but a stopped timer stays stopped.
    if (clamped == m_syncIntervalSeconds)
        return;
    m_syncIntervalSeconds = clamped;
    if (m_timer.isActive())
        _startTimer();
}

void SyncController::_startTimer() {
    m_timer.stop();
    m_timer.start(std::chrono::seconds(m_syncIntervalSeconds));
}

QFuture<void> SyncController::refresh() {
    auto promise = startedPromise<void>();
    if (!m_auth.session()) {
        promise->finish();
        return promise->future();
    }
    m_status = SyncStatus::checking;
    m_error.reset();
    emit changed();

    // Taken before the call and compared in the answer. If the user changed in between, the future
    // finishes without an error and the status is left to the refresh() begun for the new user.
    const quint64 generation = m_generation;
    _call(QStringLiteral("app_sync_key"), Json::object(),
          [this, promise, generation](std::optional<Json> data, std::exception_ptr error) {
              if (!_sameUser(generation)) {
                  promise->finish();
                  return;
              }
              const SyncStatus unlockedOrNot = m_dataKey ? SyncStatus::ready : SyncStatus::locked;
              std::exception_ptr unexpected;
              if (error) {
                  try {
                      std::rethrow_exception(error);
                  } catch (const AuthException& failure) {
                      // An AuthException is told through m_error alone and the future still
                      // finishes normally. Any other exception is kept in unexpected and fails the
                      // future as well.
                      m_error = failure.code() == QLatin1String("network") ? errNetwork : errGeneric;
                  } catch (...) {
                      m_error = errGeneric;
                      unexpected = std::current_exception();
                  }
                  // Comes after m_error is set, because _sessionEnded() replaces the general error
                  // with the message that the session has ended.
                  if (sessionRefused(error))
                      _sessionEnded();
                  m_status = unlockedOrNot;
              } else {
                  const auto activated = data->find("activated");
                  // A comparison of JSON values: only the boolean true counts, so a member that is
                  // missing, 1 or "true" leads to needsSetup.
                  if (activated == data->end() || *activated != true) {
                      m_status = SyncStatus::needsSetup;
                  } else {
                      m_keyInfo = *data;
                      m_status = unlockedOrNot;
                  }
              }
              emit changed();
              if (unexpected) {
                  fail(promise, unexpected);
                  return;
              }
              // Also reached after a network failure when a key is held, so the timer runs and
              // passes are tried again later. The future does not wait for the pass started here.
              if (m_status == SyncStatus::ready && !m_endedSession) {
                  _startTimer();
                  sync();
              }
              promise->finish();
          });
    return promise->future();
}

QFuture<QString> SyncController::setup(const QString& passphrase) {
    auto promise = startedPromise<QString>();
    const quint64 generation = m_generation;
    try {
        // The data key is new and random, and is wrapped twice: once with the key made from the
        // passphrase and once with the one made from the recovery code. Either can therefore open
        // it later. The code itself is not part of the body sent; it reaches the caller only as
        // the future's result.
        const QByteArray salt = SyncCrypto::randomBytes(16);
        const QByteArray dataKey = SyncCrypto::newDataKey();
        const QString code = SyncCrypto::newRecoveryCode();
        const QString params = SyncCrypto::defaultParams;
        whenFinished(
            SyncCrypto::keyFromPassphrase(passphrase, salt, params), this,
            [this, promise, generation, salt, dataKey, code, params](std::optional<QByteArray> passphraseKey,
                                                                     std::exception_ptr error) {
                if (error)
                    return fail(promise, error);
                Json body;
                try {
                    // Reads the new code back before anything is sent, so a code that could not
                    // unlock later stops the set-up while the service still has no record.
                    const auto recoveryKey = SyncCrypto::keyFromRecoveryCode(code);
                    if (!recoveryKey)
                        throw AppError(QStringLiteral("A new recovery code does not read back"));
                    body = Json{
                        {"salt", toJsonString(QString::fromLatin1(salt.toBase64()))},
                        {"params", toJsonString(params)},
                        {"key_passphrase", toJsonString(SyncCrypto::wrapDataKey(dataKey, *passphraseKey))},
                        {"key_recovery", toJsonString(SyncCrypto::wrapDataKey(dataKey, *recoveryKey))}};
                } catch (...) {
                    return fail(promise, std::current_exception());
                }
                _call(QStringLiteral("app_sync_setup"), body,
                      [this, promise, generation, body, dataKey, code](std::optional<Json>,
                                                                       std::exception_ptr failure) {
                          // A success that arrives after a change of user is turned into a
                          // failure, otherwise this data key would become the new user's key in
                          // _keyUnlocked().
                          if (!failure && !_sameUser(generation))
                              failure = std::make_exception_ptr(UserChanged());
                          // Only an answer from the service leads to a new look at the key record.
                          // After a network failure the set-up fails directly, and so it does once
                          // the user has changed.
                          if (failure && _sameUser(generation) && !isNetworkFailure(failure))
                              return _afterRefusedSetup(promise, failure, generation);
                          if (failure)
                              return fail(promise, failure);
                          // The body sent serves as the key record from here on, as it has the
                          // salt, params and wrapped keys under the names the unlock methods read.
                          m_keyInfo = body;
                          _keyUnlocked(dataKey);
                          promise->addResult(code);
                          promise->finish();
                      });
            });
    } catch (...) {
        fail(promise, std::current_exception());
    }
    return promise->future();
}

// The service refused the set-up, as it does when another install turned sync on meanwhile: the key
// record is fetched again, and when sync is on the status moves to unlocking with that key, never to a
// second one. The set-up still fails with the service's refusal.
void SyncController::_afterRefusedSetup(std::shared_ptr<QPromise<QString>> promise,
                                        std::exception_ptr refusal, quint64 generation) {
    _call(QStringLiteral("app_sync_key"), Json::object(),
          [this, promise, refusal, generation](std::optional<Json> data, std::exception_ptr error) {
              // The status is checked again because a refresh() may have moved it on while this
              // call was under way. An error here is passed over, and the caller gets the first
              // refusal either way.
              if (!error && _sameUser(generation) && m_status == SyncStatus::needsSetup) {
                  const auto activated = data->find("activated");
                  if (activated != data->end() && *activated == true) {
                      m_keyInfo = *data;
                      m_status = m_dataKey ? SyncStatus::ready : SyncStatus::locked;
                      emit changed();
                      if (m_status == SyncStatus::ready) {
                          _startTimer();
                          sync();
                      }
                  }
              }
              fail(promise, refusal);
          });
}

QFuture<void> SyncController::unlockWithPassphrase(const QString& passphrase) {
    auto promise = startedPromise<void>();
    const quint64 generation = m_generation;
    try {
        const auto salt = SyncCrypto::decodeBase64(keyInfoText(m_keyInfo, "salt"));
        if (!salt)
            throw FormatError(QStringLiteral("The sync key record's salt is not base64"));
        // Copied before the key is derived, since m_keyInfo can be replaced or reset while that
        // runs. A record that is missing or incomplete throws here and ends as a failed future,
        // not as an exception in the caller.
        const QString wrapped = keyInfoText(m_keyInfo, "key_passphrase");
        whenFinished(
            SyncCrypto::keyFromPassphrase(passphrase, *salt, keyInfoText(m_keyInfo, "params")), this,
            [this, promise, generation, wrapped](std::optional<QByteArray> key, std::exception_ptr error) {
                try {
                    if (error)
                        std::rethrow_exception(error);
                    if (!_sameUser(generation))
                        throw UserChanged();
                    // The unwrapping runs first, so if it throws, _keyUnlocked() is not entered
                    // and the key and status stay as they were.
                    _keyUnlocked(SyncCrypto::unwrapDataKey(wrapped, *key));
                } catch (...) {
                    return fail(promise, std::current_exception());
                }
                promise->finish();
            });
    } catch (...) {
        fail(promise, std::current_exception());
    }
    return promise->future();
}

QFuture<void> SyncController::unlockWithRecovery(const QString& code) {
    auto promise = startedPromise<void>();
    try {
        // Needs no check of the generation, unlike the passphrase: the code is turned into a key
        // and used within this one call, so the user cannot change in between.
        const auto key = SyncCrypto::keyFromRecoveryCode(code);
        if (!key)
            throw SyncWrongKeyException();
        _keyUnlocked(SyncCrypto::unwrapDataKey(keyInfoText(m_keyInfo, "key_recovery"), *key));
        promise->finish();
    } catch (...) {
        fail(promise, std::current_exception());
    }
    return promise->future();
}

void SyncController::_keyUnlocked(const QByteArray& key) {
    // Must compare before m_dataKey is replaced: the mark survives only if the same key is
    // unlocked again, and a different key starts without it.
    m_keyOpened = m_keyOpened && m_dataKey == key;
    m_dataKey = key;
    m_status = SyncStatus::ready;
    m_error.reset();
    _saveFile();
    emit changed();
    _startTimer();
    sync();
}

QFuture<void> SyncController::sync() {
    auto promise = startedPromise<void>();
    // A call that cannot start a pass gives a finished future, so finishing does not mean that
    // anything was synced. m_busy allows one pass at a time, even across a change of user.
    if (m_busy || !m_dataKey || !m_app.ready() || !m_auth.session() || m_endedSession) {
        promise->finish();
        return promise->future();
    }
    m_busy = true;
    m_skippedItems = 0;
    m_status = SyncStatus::syncing;
    m_error.reset();
    emit changed();

    // The pass works with its own copy, because signing out or loading another user resets
    // m_dataKey while its calls are still running.
    const QByteArray key = *m_dataKey;
    const quint64 generation = m_generation;
    auto finish = [this, promise, generation](std::exception_ptr error) {
        // Released even when the user has changed, or no later pass could start. The new user's
        // refresh() may have asked for a pass while this one held the flag and been turned away,
        // hence the new try below.
        m_busy = false;
        if (_sameUser(generation)) {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const AuthException& failure) {
                    m_error = failure.code() == QLatin1String("network") ? errNetwork : errGeneric;
                } catch (const SyncWrongKeyException&) {
                    m_error = errWrongKey;
                } catch (...) {
                    logLine("Errore di sincronizzazione: ", errorText(error));
                    m_error = errGeneric;
                }
                if (sessionRefused(error))
                    _sessionEnded();
            }
            if (m_skippedItems > 0)
                showAppNotice(t("s.items_skipped", {{QStringLiteral("n"), QString::number(m_skippedItems)}}),
                              NoticeKind::warning);
            // A failed pass ends in ready as well, with m_error telling what went wrong, so the
            // timer can start the next one. Only an ended session holds passes back.
            m_status = SyncStatus::ready;
            emit changed();
        } else {
            // Another user signed in while this pass ran: that user's first pass is due now.
            QTimer::singleShot(0, this, [this] { sync(); });
        }
        promise->finish();
    };
    // Pulls before it pushes, and a failed pull skips the push. m_lastSync is set only when both
    // have succeeded, and the file is saved then, before finish() reports the end.
    _pull(key, generation, false, [this, key, generation, finish](std::exception_ptr pullFailure) {
        if (pullFailure)
            return finish(pullFailure);
        _push(key, generation, [this, finish](std::exception_ptr pushFailure) {
            if (!pushFailure) {
                m_lastSync = QDateTime::currentDateTime();
                _saveFile();
            }
            finish(pushFailure);
        });
    });
    return promise->future();
}

// ---- stored hashes ----

void SyncController::_setHash(const QString& guid, const QString& hash) {
    // The |= keeps a mark set earlier when this call changes nothing, and an unchanged hash causes
    // no file write.
    m_fileStale |= m_hashes.set(guid, hash);
}

void SyncController::_removeHash(const QString& guid) {
    m_fileStale |= m_hashes.remove(guid);
}

void SyncController::_setRecord(const RecordState& record) {
    // The hash and the row's text are set together, so that both describe the same state of the
    // record.
    m_fileStale |= m_recordHashes.set(record.id, record.hash);
    m_fileStale |= m_bases.set(record.id, QString::fromStdString(record.text));
}

void SyncController::_removeRecord(const QString& id) {
    // The |= operator evaluates its right side even if the flag is already set; joining these with
    // || would skip the removals.
    m_fileStale |= m_recordHashes.remove(id);
    m_fileStale |= m_bases.remove(id);
    m_fileStale |= m_ownEdits.remove(id);
}

// The service refused the session: no pass runs until the user signs in again; the workspace stays.
void SyncController::_sessionEnded() {
    const auto& session = m_auth.session();
    // The refused token is remembered, so repeated refusals of one session show a single notice.
    // _onAuthChanged() compares it with the next token to see that the user has signed in again.
    if (!session || m_endedSession == session->token)
        return;
    m_endedSession = session->token;
    m_timer.stop();
    m_error = errSessionEnded;
    showAppNotice(t(errSessionEnded), NoticeKind::error);
}

void SyncController::_clearHashes() {
    // Clears memory only and does not mark the file stale, so a sign-out cannot lead to an emptied
    // file. _loadFile() sets that mark itself.
    m_hashes.clear();
    m_recordHashes.clear();
    m_bases.clear();
    m_heldDeletions.clear();
    m_ownEdits.clear();
    m_itemHashes.clear();
    m_pushSettled = false;
}

} // namespace orvella
