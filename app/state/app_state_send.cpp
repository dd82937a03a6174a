// AppState: sending the active tab's request and its history.

#include "state/app_state.h"

#include "i18n/i18n.h"
#include "models/errors.h"
#include "models/ids.h"
#include "models/text_cut.h"
#include "services/http/request_auth.h"
#include "services/http/when_finished.h"
#include "services/text/body_formatter.h"
#include "state/app_notice.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

namespace orvella {

namespace {

// History keeps at most this many characters of a response body.
constexpr qsizetype maxHistoryBodyLength = 1'000'000;
// Of a long body being formatted, this many characters of the formatted text are shown meanwhile:
// more than a screen holds.
constexpr qsizetype arrivingStartLength = qsizetype(64) << 10;

// `error` must hold an exception, as rethrowing a null pointer is undefined. The OAuth case comes
// before the general one so that its prefix is not lost to the broader handler.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const OAuthException& failure) {
        return QStringLiteral("OAuth 2.0: ") + failure.message();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// A response without a content type is formatted with an empty one.
PackedText formattedBodyOf(const HttpResult& result) {
    return formatBody(result.body, contentTypeOf(result.headers).value_or(QString()));
}

// Puts the start of a long response, whose body is decoded and formatted meanwhile, in the sending tab.
void showArriving(AppState& state, RequestTab& tab, HttpResult start) {
    // A start delivered after the send has ended is dropped; otherwise it would bring back the
    // `arriving` that _storeOutcome has cleared.
    if (!tab.sending)
        return;
    std::optional<QString> formatted = formattedStart(
        start.body.toString(), contentTypeOf(start.headers).value_or(QString()), arrivingStartLength);
    if (!formatted)
        return;
    tab.arriving = RequestTab::Arriving{std::move(start), *std::move(formatted)};
    state.markChanged();
}

// Sends `prepared`, to which `auth` has been applied. A send whose tab is closed is stopped: nobody
// waits for its answer any more, and a hostile one may never end.
QFuture<HttpResult> startTransfer(AppState& state, const RequestTabPtr& tab, SavedRequest prepared,
                                  const VariableMap& variables, const AuthConfig& auth) {
    // sendRequest gets the effective auth, whatever withAuth or applyAuth left in that field.
    prepared.auth = auth;
    // The QPointer turns null when the state is destroyed, so a late start does not touch a dead
    // object.
    const auto onBodyStart = [guard = QPointer<AppState>(&state), tab](HttpResult start) {
        try {
            if (guard)
                showArriving(*guard, *tab, std::move(start));
        } catch (const std::bad_alloc&) {
            // The start is only a foretaste: the whole comes as it would without it.
        }
    };
    QFuture<HttpResult> transfer = sendRequest(prepared, variables, std::chrono::seconds(60), onBodyStart);
    // The watcher lives as long as the transfer: it deletes itself on `finished`, which also ends
    // its connection to `changed`. As a child of the state it goes with it at the latest.
    auto* watcher = new QFutureWatcher<HttpResult>(&state);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    // The tab is looked up again at each `changed`, so closing a tab stops its transfer only once
    // that signal is emitted.
    QObject::connect(&state, &AppState::changed, watcher, [&state, tab, transfer]() mutable {
        if (!state.tabs().contains(tab))
            transfer.cancel();
    });
    // Set after the connections are made, so that a transfer which is already finished is still
    // noticed.
    watcher->setFuture(transfer);
    return transfer;
}

} // namespace

// One send from its start to its end; owns the history entry prepared at the start.
struct AppState::SendJob {
    RequestTabPtr tab;
    SavedRequestPtr request;
    VariableMap variables;
    // Stays at "none" until send() has worked out the effective auth.
    AuthConfig auth = defaultNoneAuth();
    HistoryEntry entry;
    // Finished by _storeOutcome, where every route of a send ends.
    std::shared_ptr<QPromise<void>> done;
};

// Copies the request as it is at the start of the send, so later edits in the tab do not change
// the entry. The response fields are filled in by _recordHistory.
HistoryEntry AppState::_historyEntryFor(const SavedRequest& request, const QString& resolvedUrl) {
    HistoryEntry entry;
    entry.id = newId();
    entry.requestId = request.id;
    entry.sentAt = Timestamp::now();
    entry.method = request.method;
    entry.url = request.url;
    entry.resolvedUrl = resolvedUrl;
    entry.params = request.params;
    entry.headers = request.headers;
    entry.bodyType = request.bodyType;
    entry.formBody = request.formBody;
    entry.bodyRaw = request.rawBody;
    entry.bodyRawLanguage = request.rawLanguage;
    entry.auth = request.auth;
    return entry;
}

// Does nothing without an active tab or while that tab is sending, so a second click starts no
// second request. The returned future finishes normally even if the request fails: the failure is
// found in the tab's `error`.
QFuture<void> AppState::send() {
    const RequestTabPtr tab = m_activeTab;
    if (!tab || tab->sending)
        return QtFuture::makeReadyFuture();
    m_responseAllSelected = false;
    // Set before any work starts, as it is what keeps a second send out. The old answer is cleared
    // along with it, so the tab never shows it as the new one.
    tab->sending = true;
    tab->result.reset();
    tab->error.reset();
    tab->formattedBody.reset();
    tab->restoredAt.reset();
    tab->resultTruncated = false;
    tab->arriving.reset();
    emit changed();

    auto job = std::make_shared<SendJob>();
    job->tab = tab;
    job->request = tab->request();
    job->done = std::make_shared<QPromise<void>>();
    job->done->start();
    try {
        // Resolved once per send: the retry in _sendWithToken works with the same values as the
        // first try.
        job->variables = resolvedVariables(*job->request);
        const SavedRequest prepared = withAuth(*job->request, job->variables);
        QString shownUrl;
        // A URL that cannot be put in display form does not stop the send; history then gets the
        // prepared URL as it is.
        try {
            shownUrl = displayUrl(prepared.url, job->variables);
        } catch (const FormatError&) {
            shownUrl = prepared.url;
        }
        // Built from the tab's request rather than from `prepared`, so the entry's headers and
        // params are the user's own; only the shown URL comes from the prepared copy.
        job->entry = _historyEntryFor(*job->request, shownUrl);
        job->auth = effectiveAuth(*job->request);
        // These two types need a token first, which may take a fetch or a login; the others can be
        // sent at once.
        if (job->auth.type() == AuthType::oauth2 || job->auth.type() == AuthType::oauth2Code)
            _sendWithToken(job, false);
        else
            whenFinished(startTransfer(*this, job->tab, withAuth(*job->request, job->variables),
                                       job->variables, job->auth),
                         this, [this, job](std::optional<HttpResult> result, std::exception_ptr error) {
                             _finishSend(job, std::move(result), error);
                         });
    } catch (...) {
        // An exception during preparation takes the normal way out, or the tab would stay in
        // `sending` and `done` would never finish.
        _finishSend(job, std::nullopt, std::current_exception());
    }
    return job->done->future();
}

// `retry` is also the `force` of ensureOAuthToken: the first pass may use a cached token, the
// second may not. A 401 on the first pass leads to a call with `retry` true; a second 401 then
// goes to _finishSend as the result, so a send makes at most two transfers.
void AppState::_sendWithToken(const std::shared_ptr<SendJob>& job, bool retry) {
    whenFinished(
        ensureOAuthToken(job->auth, job->variables, *job->request, retry), this,
        [this, job, retry](std::optional<OAuthToken> token, std::exception_ptr error) {
            if (!token) {
                _finishSend(job, std::nullopt, error);
                return;
            }
            try {
                // The tab was closed while the token was fetched.
                if (!m_tabs.contains(job->tab))
                    throw StateError(QStringLiteral("The operation was cancelled"));
                AuthConfigChanges bearer;
                bearer.token = token->accessToken;
                bearer.tokenPrefix = job->auth.tokenPrefix();
                // The token is applied as bearer auth with the prefix of the OAuth settings, while
                // startTransfer still receives the OAuth auth itself.
                const SavedRequest prepared =
                    applyAuth(*job->request, AuthConfig(AuthType::bearer).copyWith(bearer), job->variables);
                whenFinished(
                    startTransfer(*this, job->tab, prepared, job->variables, job->auth), this,
                    [this, job, retry](std::optional<HttpResult> result, std::exception_ptr failure) {
                        // One more try with a fresh token; the second answer stands.
                        if (result && result->statusCode == 401 && !retry) {
                            // The refused answer's start is no longer what the tab waits for.
                            job->tab->arriving.reset();
                            emit changed();
                            _sendWithToken(job, true);
                        } else {
                            _finishSend(job, std::move(result), failure);
                        }
                    });
            } catch (...) {
                // Also ends the send of a closed tab, through the StateError thrown above.
                _finishSend(job, std::nullopt, std::current_exception());
            }
        });
}

void AppState::_finishSend(const std::shared_ptr<SendJob>& job, std::optional<HttpResult> result,
                           std::exception_ptr error) {
    if (!result) {
        _storeOutcome(job, std::nullopt, std::nullopt, error);
        return;
    }
    // The limit itself counts as large: a body of exactly kWorkerBodyBytes goes to the worker, a
    // smaller one is formatted right here.
    if (result->size >= kWorkerBodyBytes) {
        // The tab keeps its spinner while a worker formats; the text then moves into the tab as it is.
        whenFinished(QtConcurrent::run([shown = *result] { return formattedBodyOf(shown); }), this,
                     [this, job, result](std::optional<PackedText> formatted, std::exception_ptr failure) {
                         // If formatting fails, the result is withheld, so _storeOutcome records
                         // the failure instead of a response without its text.
                         _storeOutcome(job, formatted ? result : std::nullopt, std::move(formatted), failure);
                     });
        return;
    }
    try {
        // Must come before the next line, which moves the result away.
        PackedText formatted = formattedBodyOf(*result);
        _storeOutcome(job, std::move(result), std::move(formatted), nullptr);
    } catch (...) {
        _storeOutcome(job, std::nullopt, std::nullopt, std::current_exception());
    }
}

// The end of a send: the result with its formatted body, or the failure, goes into the tab and history.
void AppState::_storeOutcome(const std::shared_ptr<SendJob>& job, std::optional<HttpResult> result,
                             std::optional<PackedText> formattedBody, std::exception_ptr error) {
    RequestTab& tab = *job->tab;
    tab.arriving.reset();
    if (result) {
        tab.formattedBody = std::move(formattedBody);
        tab.result = std::move(result);
        // Reads the result from the tab, because the parameter has just been moved there.
        _recordHistory(job->entry, &*tab.result, std::nullopt);
    } else {
        const QString text = failureText(error);
        tab.error = text;
        _recordHistory(job->entry, nullptr, text);
    }
    // Cleared only now, so the tab counts as sending while a worker formats. `done` finishes last:
    // whoever waits for it finds the tab filled and the history step over.
    tab.sending = false;
    emit changed();
    job->done->finish();
}

// Works on its own copy of the entry. A null `result` means a failed send, which is stored with
// its error and no response data. A database failure is reported but does not fail the send.
void AppState::_recordHistory(HistoryEntry entry, const HttpResult* result,
                              const std::optional<QString>& error) {
    if (result) {
        entry.statusCode = result->statusCode;
        entry.reasonPhrase = result->reasonPhrase;
        entry.responseHeaders = result->headers;
        // A body of 1,500,000 characters is cut to 1,000,000 and marked as truncated; one of
        // exactly 1,000,000 is kept whole and unmarked.
        entry.bodyTruncated = result->body.size() > maxHistoryBodyLength;
        // Never half a pair, which would be stored as U+FFFD.
        entry.responseBody =
            firstCharacters(result->body.mid(0, maxHistoryBodyLength + 1), maxHistoryBodyLength);
        // The size reported for the response, not that of the cut text.
        entry.responseSize = result->size;
        entry.elapsedMs = result->elapsedMs;
    }
    entry.error = error;
    try {
        m_db->addHistory(entry);
        // Raised only once the entry is stored. Deleting and clearing raise it too, so a new
        // number tells that the stored history has changed.
        ++m_historyRevision;
    } catch (const std::exception& failure) {
        qWarning().noquote() << QStringLiteral("Cronologia non salvata: ") +
                                    QString::fromUtf8(failure.what());
        showAppNotice(t("h.not_saved"), NoticeKind::warning);
    }
}

// A database exception is not caught here, unlike in _recordHistory; it reaches the caller before
// the revision or the signal.
void AppState::deleteHistoryEntry(const QString& entryId) {
    m_db->deleteHistoryEntry(entryId);
    ++m_historyRevision;
    emit changed();
}

void AppState::clearHistory(const QString& requestId) {
    m_db->clearHistory(requestId);
    ++m_historyRevision;
    emit changed();
}

// Puts an old entry back into the active tab, overwriting its request. Nothing happens while the
// tab is sending or if the entry no longer exists.
void AppState::restoreFromHistory(const QString& entryId) {
    const RequestTabPtr tab = m_activeTab;
    if (!tab || tab->sending)
        return;
    const std::optional<HistoryEntry> entry = m_db->loadHistoryEntry(entryId);
    if (!entry)
        return;
    // Assigned field by field, so the request keeps its own id and place. The list mirrors
    // _historyEntryFor: a request field added there comes back only if it is added here too.
    SavedRequest& request = *tab->request();
    request.method = entry->method;
    request.url = entry->url;
    request.params = entry->params;
    request.headers = entry->headers;
    request.bodyType = entry->bodyType;
    request.formBody = entry->formBody;
    request.rawBody = entry->bodyRaw;
    request.rawLanguage = entry->bodyRawLanguage;
    request.auth = entry->auth;

    const QDateTime sentAt = entry->sentAt.toDateTime().toLocalTime();
    // An entry holds either an error or a response; the other side is reset so the tab does not
    // show both.
    if (entry->error) {
        tab->result.reset();
        tab->formattedBody.reset();
        tab->error = entry->error;
    } else {
        // A missing status code becomes 0. The body is the stored, perhaps shortened text, and it
        // is formatted anew because history keeps only the raw form.
        tab->result = HttpResult(static_cast<int>(entry->statusCode.value_or(0)), entry->reasonPhrase,
                                 entry->responseHeaders, PackedText(entry->responseBody), entry->elapsedMs,
                                 entry->responseSize, std::nullopt, sentAt);
        tab->formattedBody = formattedBodyOf(*tab->result);
        tab->error.reset();
    }
    tab->resultTruncated = !entry->error && entry->bodyTruncated;
    tab->restoredAt = sentAt;
    // Counts up even when the same entry is restored twice, so each restore can be told from the
    // one before.
    ++tab->restoreCount;
    emit changed();
}

// Only the mark goes; the restored request and response stay in the tab. Without a banner no
// signal is sent.
void AppState::dismissRestoredBanner() {
    if (!m_activeTab || !m_activeTab->restoredAt)
        return;
    m_activeTab->restoredAt.reset();
    emit changed();
}

// Needs a finished response: the start shown in `arriving` is not searchable, as the tab is still
// sending then.
bool AppState::responseSearchVisible() const {
    return m_responsePanelVisible && m_activeTab && !m_activeTab->sending && !m_activeTab->error &&
           m_activeTab->result;
}

} // namespace orvella
