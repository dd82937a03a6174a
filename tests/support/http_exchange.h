#pragma once

#include "services/http/http_client.h"
#include "support/await.h"

#include <QtGlobal>

#include <memory>
#include <optional>

namespace orvella::test {

// Sends through the client and runs the event loop until its reply; a reply that never comes ends
// the test program.
inline HttpReply exchange(HttpRequest request, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto reply = std::make_shared<std::optional<HttpReply>>();
    HttpClient::send(std::move(request), nullptr, [reply](HttpReply result) { *reply = std::move(result); });
    if (!awaitTrue([&] { return reply->has_value(); }, limit))
        qFatal("HTTP exchange did not end");
    return std::move(**reply);
}

} // namespace orvella::test
