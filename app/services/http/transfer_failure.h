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
        headersTooLarge,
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

// libcurl refuses a response head larger than this in all, and any one header line over 100 KiB.
constexpr qint64 kMaxResponseHeadBytes = 300 * 1024;
constexpr qint64 kMaxResponseHeaderLineBytes = 100 * 1024;

// `curlCode` is a CURLcode; `headEnded` says whether the final response head had arrived, and
// `headBytes` counts the bytes of header lines received so far.
TransferFailure::Cause transferFailureCause(int curlCode, bool headEnded, qint64 headBytes);

// A sentence for the person who sent the request.
QString transferFailureText(const TransferFailure& failure);

} // namespace orvella
