#include "net/api/PostForm.h"

#include <httplib.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>

#include "net/api/APIConfig.h"
#include "net/api/RequestThreads.h"
#include "net/api/RequestWatch.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"

namespace intercom::api {

namespace {

constexpr const char* kFormContentType = "application/x-www-form-urlencoded; charset=utf-8";

// The largest reply taken: many times a page of groups or a list of every user of a company.
// Nothing beyond it is kept, and a reply that goes past it fails like a lost connection.
constexpr std::size_t kMaxReplyBytes = std::size_t{4} << 20;

struct SplitURL {
    std::string origin;  // scheme, host and port
    std::string path;
};

std::optional<SplitURL> splitURL(const std::string& url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        return std::nullopt;
    }
    const auto pathStart = url.find('/', schemeEnd + 3);
    if (pathStart == std::string::npos) {
        return SplitURL{url, "/"};
    }
    return SplitURL{url.substr(0, pathStart), url.substr(pathStart)};
}

// Why a request failed, as the log says it. The HTTP client tells only the step that failed.
// The system's error is told too when it is one that a connection's end leaves; any other is
// left over from an earlier call and says nothing.
std::string failureReason(httplib::Error error, int systemError, const HTTPTimeouts& timeouts) {
    std::string system;
    switch (systemError) {
        case ECONNREFUSED:
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
        case ETIMEDOUT:
        case ENETUNREACH:
        case EHOSTUNREACH:
            system = std::system_category().message(systemError);
            break;
        default:
            break;
    }
    switch (error) {
        case httplib::Error::Connection:
            return "cannot connect: " + (system.empty() ? "refused or unreachable" : system);
        case httplib::Error::ConnectionTimeout:
            return "cannot connect: timed out after " + spokenLength(timeouts.connect);
        case httplib::Error::Read:
            return "the reply could not be read: " +
                   (system.empty() ? "the connection closed, or nothing came for " +
                                         spokenLength(timeouts.read)
                                   : system);
        case httplib::Error::Write:
            return "the request could not be sent: " +
                   (system.empty() ? "the connection closed or stalled" : system);
        default:
            return httplib::to_string(error);
    }
}

std::optional<HTTPReply> performPost(const std::string& url, const std::string& body,
                                     const HTTPTimeouts& timeouts) {
    const auto split = splitURL(url);
    if (!split) {
        return std::nullopt;
    }
    httplib::Client client(split->origin);
    if (!client.is_valid()) {
        return std::nullopt;
    }
    RequestWatch watch(timeouts.whole, kMaxReplyBytes);
    client.set_socket_options([&watch](socket_t socket) { watch.adopt(socket); });
    client.set_connection_timeout(timeouts.connect);
    client.set_read_timeout(timeouts.read);
    client.set_write_timeout(timeouts.read);

    httplib::Request request;
    request.method = "POST";
    request.path = split->path;
    request.body = body;
    request.set_header("Content-Type", kFormContentType);
    request.response_handler = [&watch](const httplib::Response&) {
        watch.headersDone();
        return true;
    };
    HTTPReply reply;
    bool tooLarge = false;
    request.content_receiver = [&reply, &tooLarge](const char* data, std::size_t size,
                                                   std::uint64_t, std::uint64_t) {
        if (size > kMaxReplyBytes - reply.body.size()) {
            tooLarge = true;
            return false;
        }
        reply.body.append(data, size);
        return true;
    };
    errno = 0;
    const auto result = client.send(request);
    if (!result) {
        const int systemError = errno;
        std::string reason = watch.reason();
        if (tooLarge) {
            reason = "reply too large: more than " + std::to_string(kMaxReplyBytes) + " bytes";
        } else if (reason.empty()) {
            reason = failureReason(result.error(), systemError, timeouts);
        }
        logFailure("HTTP request to " + url + " failed: " + reason);
        return std::nullopt;
    }
    reply.status = result->status;
    return reply;
}

}  // namespace

void postForm(const std::string& url, const FormParams& params, JSONCompletion completion) {
    // Held apart from the request's work, so that it is still here when no thread takes the
    // work. Whoever runs it moves it out onto the main queue, where it and all it captures
    // are let go.
    auto pending = std::make_shared<JSONCompletion>(std::move(completion));
    const bool started =
        requestThreads().run([url, body = formEncode(params), timeouts = httpTimeouts(), pending] {
            std::optional<HTTPReply> outcome;
            try {
                outcome = performPost(url, body, timeouts);
            } catch (const std::exception& error) {
                logFailure("HTTP request to " + url + " failed: " + error.what());
                // The completion still runs, with nothing, like for any other failure.
                outcome.reset();
            }
            // Parsed here, so that the main thread only hands the value over.
            auto value = replyJSON(outcome);
            outcome.reset();
            dispatch::mainQueue().async(
                [value = std::move(value), completion = std::move(*pending)]() mutable {
                    completion(std::move(value));
                });
        });
    if (!started) {
        dispatch::mainQueue().async(
            [completion = std::move(*pending)] { completion(std::nullopt); });
    }
}

std::optional<JSONValue> replyJSON(const std::optional<HTTPReply>& outcome) {
    if (!outcome) {
        return std::nullopt;
    }
    const bool promisesNoBody = outcome->status == 204 || outcome->status == 205;
    if (outcome->body.empty() && !promisesNoBody) {
        return std::nullopt;
    }
    return JSONValue::parse(outcome->body);
}

}  // namespace intercom::api
