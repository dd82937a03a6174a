/*
 * Turns the outcome of a failed libcurl transfer into a cause and, as a separate step, a cause
 * into a translated sentence. The first step needs only the curl code and how far the response
 * head had come. The second picks a message by cause and takes its parameters from the failure
 * record. No curl code maps to the body limit or the redirect causes, so these have to be set in
 * the record directly.
 */
#include "services/http/transfer_failure.h"

#include "i18n/i18n.h"

#include <curl/curl.h>

namespace orvella {

namespace {

QString sizeText(qint64 bytes) {
    constexpr qint64 mebi = qint64(1) << 20;
    constexpr qint64 gibi = qint64(1) << 30;
    // GiB is used only for whole multiples: 2147483648 gives "2 GiB", while 1610612736, one and a
    // half GiB, gives "1536 MiB".
    if (bytes % gibi == 0)
        return QStringLiteral("%1 GiB").arg(bytes / gibi);
    if (bytes >= mebi)
        return QStringLiteral("%1 MiB").arg(bytes / mebi);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString durationText(std::chrono::milliseconds limit) {
    // Seconds are used only when nothing is lost: 30000 ms reads "30 s", 1500 ms stays "1500 ms".
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}

} // namespace

TransferFailure::Cause transferFailureCause(int curlCode, bool headEnded, qint64 headBytes) {
    using Cause = TransferFailure::Cause;
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Cause::nameNotFound;
    case CURLE_COULDNT_CONNECT:
        return Cause::connectionRefused;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return Cause::insecure;
    case CURLE_OPERATION_TIMEDOUT:
        // One curl code covers two cases: the final head never completed, or it did and the rest
        // did not finish in time.
        return headEnded ? Cause::timedOut : Cause::noAnswer;
    // The test below holds once more than 204800 bytes of head have come in (300 KiB less one line
    // of 100 KiB), because one more line of the largest size could then pass the total. At 204800
    // or fewer the code is read as a lost connection.
    case CURLE_RECV_ERROR:
        // libcurl's refusal of a head that grew too large: the line that overflowed it never came to us.
        if (!headEnded && headBytes + kMaxResponseHeaderLineBytes > kMaxResponseHeadBytes)
            return Cause::headersTooLarge;
        return Cause::connectionLost;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return Cause::connectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Cause::notHttp;
    case CURLE_BAD_CONTENT_ENCODING:
        return Cause::undecodable;
    case CURLE_OUT_OF_MEMORY:
        // Before the head has ended, this is libcurl refusing a header line over its own limit.
        return headEnded ? Cause::outOfMemory : Cause::headerTooLarge;
    default:
        return Cause::other;
    }
}

QString transferFailureText(const TransferFailure& failure) {
    using Cause = TransferFailure::Cause;
    const TranslationParams host{{QStringLiteral("host"), failure.host}};
    // There is no default label, so a compiler can warn about a cause without a sentence. `other`
    // leaves the switch for the detail text below.
    switch (failure.cause) {
    case Cause::nameNotFound:
        return t(QStringLiteral("rs.err_name_not_found"), host);
    case Cause::connectionRefused:
        return t(QStringLiteral("rs.err_connection_refused"), host);
    case Cause::insecure:
        return t(QStringLiteral("rs.err_insecure"), host);
    case Cause::noAnswer:
        return t(QStringLiteral("rs.err_no_answer"),
                 {{QStringLiteral("limit"), durationText(failure.timeLimit)}});
    case Cause::timedOut:
        return t(QStringLiteral("rs.err_timed_out"),
                 {{QStringLiteral("limit"), durationText(failure.timeLimit)}});
    case Cause::connectionLost:
        return t(QStringLiteral("rs.err_connection_lost"), host);
    case Cause::notHttp:
        return t(QStringLiteral("rs.err_not_http"), host);
    case Cause::headerTooLarge:
        return t(QStringLiteral("rs.err_header_too_large"));
    case Cause::headersTooLarge:
        return t(QStringLiteral("rs.err_headers_too_large"));
    case Cause::undecodable:
        return t(QStringLiteral("rs.err_undecodable"));
    case Cause::outOfMemory:
        return t(QStringLiteral("rs.err_out_of_memory"));
    case Cause::bodyLimit:
        return t(QStringLiteral("rs.body_limit"), {{QStringLiteral("limit"), sizeText(failure.sizeLimit)}});
    case Cause::tooManyRedirects:
        return t(QStringLiteral("rs.err_too_many_redirects"),
                 {{QStringLiteral("count"), QString::number(failure.redirects)}});
    case Cause::unusableRedirect:
        return t(QStringLiteral("rs.err_unusable_redirect"), host);
    case Cause::other:
        break;
    }
    return t(QStringLiteral("rs.err_other"), {{QStringLiteral("detail"), failure.detail}});
}

} // namespace orvella
