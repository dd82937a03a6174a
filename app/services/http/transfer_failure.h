#pragma once

#include <QString>

#include <chrono>

namespace orvella {

// Why a transfer failed, kept apart from its wording: the transfer runs on its own thread, and the
// sentence is written on the caller's, in the language in force there.
struct TransferFailure {
    enum class Cause {
        nameNotFound,
        connectionRefused,
        insecure,
        noAnswer,
        timedOut,
        connectionLost,
        notHttp,
        headerTooLarge,
        undecodable,
        outOfMemory,
        bodyLimit,
        tooManyRedirects,
        unusableRedirect,
        other,
    };
    Cause cause = Cause::other;
    QString host;
    // libcurl's own text, shown only when nothing better describes the failure.
    QString detail;
    std::chrono::milliseconds timeLimit{0};
    qint64 sizeLimit = 0;
    int redirects = 0;
};

// `curlCode` is a CURLcode; `headEnded` says whether the final response head had arrived.
TransferFailure::Cause transferFailureCause(int curlCode, bool headEnded);

// A sentence for the person who sent the request.
QString transferFailureText(const TransferFailure& failure);

} // namespace orvella
