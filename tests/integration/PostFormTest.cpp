/*
 * Checks api::postForm and the request helpers built on it against a LoopbackServer. It covers the
 * bytes they send (request line, content type, and a percent-escaped UTF-8 form drawn from the
 * stored UserInfo) and the value their completion gets on refusal, odd replies, silence and
 * timeouts. CompletionRecorder waits for each completion and checks that it came once and on the
 * main queue. SetUp clears the stored user and TearDown restores the base URL and the timeouts,
 * since tests change both. The last test shows that hanging requests leave voice and heartbeat
 * traffic on a signalling socket running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "CompletionRecorder.h"
#include "ConnectionEvents.h"
#include "LoopbackServer.h"
#include "RecordingPeer.h"
#include "model/UserInfo.h"
#include "net/api/APIConfig.h"
#include "net/api/APIRequests.h"
#include "net/signalling/FrameBuilder.h"
#include "net/signalling/TCPSocket.h"
#include "platform/audio/VoiceFormat.h"
#include "platform/dispatch/TimerSource.h"
#include "support/WaitUntil.h"

namespace intercom {
namespace {

using namespace std::chrono_literals;
using api::JSONValue;
using test::CompletionRecorder;
using test::ConnectionEvents;
using test::LoopbackServer;
using test::RecordingPeer;

// A complete response whose Content-Length matches the body and which closes the connection, so
// the client needs nothing beyond these bytes.
std::string httpReply(const std::string& statusLine, const std::string& contentType,
                      const std::string& body) {
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

const std::string kJSONReply = httpReply("200 OK", "application/json", R"({"code":1})");

class PostFormTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(UserInfo::clear()); }
    void TearDown() override {
        api::setAPIBaseURL({});
        api::setHTTPTimeouts(api::defaultHTTPTimeouts());
    }

    // Posts to a bare server answering `reply` and returns what the completion got.
    std::optional<JSONValue> postTo(const std::optional<std::string>& reply) {
        // The server lives only inside this call and the completion is waited for before it goes,
        // so a silent server's request must end through the client's own limits.
        LoopbackServer server(reply);
        CompletionRecorder recorder;
        api::postForm(server.baseURL() + "/api/login", {{"name", std::string("x")}},
                      recorder.completion());
        EXPECT_TRUE(recorder.wait());
        recorder.settle();
        EXPECT_EQ(recorder.calls(), 1);
        EXPECT_TRUE(recorder.allOnMainQueue());
        return recorder.value();
    }

    // The one request that reached a bare server while `send` ran.
    template <typename Send>
    std::string capture(Send send) {
        // The request helpers take no address, so the base URL points them at this server;
        // TearDown clears it again.
        LoopbackServer server(kJSONReply);
        api::setAPIBaseURL(server.baseURL());
        CompletionRecorder recorder;
        send(recorder.completion());
        EXPECT_TRUE(recorder.wait());
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1U);
        // Returns empty when nothing arrived, after the size check has already reported it.
        return requests.empty() ? std::string() : requests.front();
    }
};

TEST_F(PostFormTest, SignInPostsTheFormPercentEscapedAsUTF8) {
    const auto request = capture(
        [](api::JSONCompletion done) { api::requestLogin("王 小明", "a&b=c+%", std::move(done)); });
    // rfind at position 0 checks only that the request starts with this line.
    EXPECT_EQ(request.rfind("POST /api/login HTTP/1.1\r\n", 0), 0U) << request;
    EXPECT_EQ(test::requestHeader(request, "Content-Type"),
              "application/x-www-form-urlencoded; charset=utf-8");
    // Each reserved character of the code is escaped (& as %26, = as %3D, + as %2B, % as %25). The
    // space becomes %20 rather than +, and each Chinese character becomes its three UTF-8 bytes.
    // code comes before name even though requestLogin takes the name first.
    EXPECT_EQ(test::requestBody(request),
              "code=a%26b%3Dc%2B%25&name=%E7%8E%8B%20%E5%B0%8F%E6%98%8E");
}

TEST_F(PostFormTest, WithNothingStoredTheRequestsSendZeroForTheUser) {
    // SetUp cleared the stored user, so the id and the uid drawn from it are 0.
    EXPECT_EQ(test::requestBody(capture(api::requestChatUserList)), "id=0");
    EXPECT_EQ(test::requestBody(capture(
                  [](api::JSONCompletion done) { api::requestGroupList(2, std::move(done)); })),
              "pageNum=2&uid=0");
}

TEST_F(PostFormTest, TheStoredUserIsReadWhenARequestIsMade) {
    UserInfo user;
    // A stored id, and a negative sceneId that the body must keep with its sign.
    user.id = 42;
    user.sceneId = -7;
    ASSERT_TRUE(user.save());
    const auto request = capture([](api::JSONCompletion done) {
        // 9000000000 is beyond 32 bits, and the expected body shows it unchanged beside the stored
        // sceneId.
        api::requestGroupListenUsers(9000000000, std::move(done));
    });
    EXPECT_EQ(request.rfind("POST /api/groupListenUsers ", 0), 0U);
    EXPECT_EQ(test::requestBody(request), "id=9000000000&sceneId=-7");
    // The stored id appears here too, read when this request is made.
    EXPECT_EQ(test::requestBody(capture(api::requestChatUserList)), "id=42");
}

TEST_F(PostFormTest, NothingListeningGivesNothing) {
    CompletionRecorder recorder;
    // closedPort gives a port with nothing listening, yet the completion still comes once, on the
    // main queue, with no value.
    api::postForm("http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()) + "/api/login",
                  {}, recorder.completion());
    ASSERT_TRUE(recorder.wait());
    recorder.settle();
    EXPECT_EQ(recorder.calls(), 1);
    EXPECT_TRUE(recorder.allOnMainQueue());
    EXPECT_FALSE(recorder.value().has_value());
}

TEST_F(PostFormTest, AnAddressThatIsNoURLGivesNothing) {
    CompletionRecorder recorder;
    api::postForm("no address", {}, recorder.completion());
    ASSERT_TRUE(recorder.wait());
    EXPECT_FALSE(recorder.value().has_value());
}

TEST_F(PostFormTest, AnHTMLPageGivesTheNullValue) {
    // A 200 with an HTML body gives a present but null value, and indexing a null value gives 0
    // and null instead of failing.
    const auto value = postTo(httpReply("200 OK", "text/html", "<html><body>Bad</body></html>"));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->kind(), JSONValue::Kind::null);
    EXPECT_EQ((*value)["code"].intValue(), 0);
    EXPECT_EQ((*value)["data"].kind(), JSONValue::Kind::null);
}

TEST_F(PostFormTest, AnErrorStatusWithAJSONBodyDeliversTheObject) {
    // Neither the 500 status nor the text/plain type stops a JSON body from being delivered as an
    // object, non-ASCII text included.
    const auto value = postTo(httpReply("500 Internal Server Error", "text/plain",
                                        R"({"code":3,"msg":"坏了","data":{"users":[]}})"));
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->kind(), JSONValue::Kind::object);
    EXPECT_EQ((*value)["code"].intValue(), 3);
    EXPECT_EQ((*value)["msg"].raw(), "坏了");
    EXPECT_EQ((*value)["data"]["users"].kind(), JSONValue::Kind::array);
}

TEST_F(PostFormTest, AnEmptyBodyGivesNothingUnlessTheStatusPromisesNoBody) {
    // A 200 with an empty body gives no value, while a 204, which carries no Content-Length and no
    // body, gives the null value.
    EXPECT_FALSE(postTo(httpReply("200 OK", "application/json", "")).has_value());

    const auto noContent = postTo("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(noContent.has_value());
    EXPECT_EQ(noContent->kind(), JSONValue::Kind::null);
}

TEST_F(PostFormTest, AConnectionClosedWithoutAnAnswerGivesNothing) {
    // An empty reply makes the server close without writing anything.
    EXPECT_FALSE(postTo(std::string()).has_value());
}

TEST_F(PostFormTest, AServerThatNeverAnswersGivesNothingAfterTheReadLimit) {
    using namespace std::chrono_literals;
    // Shortened limits let the held, silent connection fail the request within seconds; TearDown
    // restores the defaults.
    api::setHTTPTimeouts({1s, 1s, 60s});
    EXPECT_FALSE(postTo(std::nullopt).has_value());
}

// All recorders are waited for before settle is called once on the first, and then each is checked
// for exactly one call on the main queue.
void expectEachCompletedOnceOnTheMainQueue(std::vector<CompletionRecorder>& recorders) {
    for (auto& recorder : recorders) {
        ASSERT_TRUE(recorder.wait());
    }
    recorders.front().settle();
    for (const auto& recorder : recorders) {
        EXPECT_EQ(recorder.calls(), 1);
        EXPECT_TRUE(recorder.allOnMainQueue());
    }
}

TEST_F(PostFormTest, ManyRequestsAtOnceEachCompleteOnceOnTheMainQueue) {
    // The server answers connections one after another, so the twelve requests overlap on the
    // client side only.
    LoopbackServer server(kJSONReply);
    constexpr int kRequests = 12;
    std::vector<CompletionRecorder> recorders(kRequests);
    for (auto& recorder : recorders) {
        api::postForm(server.baseURL() + "/api/chatUserList", {{"id", std::int64_t{1}}},
                      recorder.completion());
    }
    expectEachCompletedOnceOnTheMainQueue(recorders);
    for (const auto& recorder : recorders) {
        ASSERT_TRUE(recorder.value().has_value());
        EXPECT_EQ((*recorder.value())["code"].intValue(), 1);
    }
    // Every request reached the server exactly once.
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kRequests));
}

int voiceBlocksIn(const std::vector<ConnectionEvents::Event>& events) {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const auto& event) {
        return event.kind == ConnectionEvents::Kind::received &&
               event.message == Message::audioData;
    }));
}

// Sixteen requests hang on a server that takes them and never answers, while voice goes both
// ways over the signalling connection: the peer relays a block every 40 ms, a 40 ms timer on
// the global queue sends one as the recorder's drain does, and the heartbeat beats every
// 100 ms. While every request still hangs, the client takes the peer's 50 blocks, the drain
// sends 49 and the heartbeat 19 pings, as many as two seconds hold: a global queue that the
// requests held would take and send nothing, however long it was given. When the server goes,
// every request completes once, with nothing.
TEST_F(PostFormTest, HangingRequestsHoldBackNoVoiceBlockTickOrHeartbeat) {
    // Long limits keep all sixteen requests hanging for the whole test, until the server is
    // destroyed.
    api::setHTTPTimeouts({5s, 120s, 120s});
    // Held by pointer so that it can be destroyed mid-test, which closes its held connections.
    auto hanging = std::make_unique<LoopbackServer>(std::nullopt);
    RecordingPeer peer;
    auto events = std::make_shared<ConnectionEvents>();
    TCPSocket socket("127.0.0.1", peer.port(), {.pingInterval = 100ms});
    socket.connect(events);
    ASSERT_TRUE(events->waitForCount(ConnectionEvents::Kind::connected, 1, 20s));
    // The client is connected once the kernel has the handshake; the peer sends to the link
    // only once it has accepted it, which its first frame shows.
    ASSERT_TRUE(peer.waitUntil([](const auto& frames) { return !frames.empty(); }, 20s));

    const Bytes amr(32, 0x3C);
    Group group;
    group.id = 5;
    auto drain = dispatch::TimerSource::create();
    // Starts now and fires every block duration, as the recorder's drain would.
    drain->schedule(dispatch::Clock::now(), VoiceFormat::kBlockDuration,
                    dispatch::Duration::zero());
    drain->setEventHandler(
        [&socket, group, amr] { socket.sendAudio(Message::audioChannels, 1, {group}, amr); });
    drain->resume();

    constexpr int kRequests = 16;
    std::vector<CompletionRecorder> recorders(kRequests);
    for (auto& recorder : recorders) {
        api::postForm(hanging->baseURL() + "/api/groupList",
                      {{"uid", std::int64_t{1}}, {"pageNum", std::int64_t{1}}},
                      recorder.completion());
    }
    // Waits until the first request is held, so the traffic below runs while requests hang.
    ASSERT_TRUE(test::waitUntil([&] { return !hanging->requests().empty(); }));

    // Baselines taken before the measured window, since the drain has already been sending.
    const auto sentBefore = peer.framesOf(Message::audioChannels).size();
    const auto pingsBefore = peer.framesOf(Message::ping).size();
    constexpr int kBlocks = 50;
    const auto relayed = *makeFrame(Message::audioData, amr);
    const auto start = std::chrono::steady_clock::now();
    for (int block = 0; block < kBlocks; ++block) {
        // Sleeping until a fixed offset from start keeps the 50 sends one block duration apart
        // without drift.
        std::this_thread::sleep_until(start + block * VoiceFormat::kBlockDuration);
        peer.send(relayed);
    }
    EXPECT_TRUE(
        events->waitUntil([](const auto& all) { return voiceBlocksIn(all) == kBlocks; }, 20s))
        << voiceBlocksIn(events->events()) << " of the relayed blocks came in";
    const auto count = [](const std::vector<RecordingPeer::Received>& frames, Message type) {
        return static_cast<std::size_t>(
            std::count_if(frames.begin(), frames.end(),
                          [type](const auto& received) { return received.frame.type == type; }));
    };
    EXPECT_TRUE(peer.waitUntil(
        [&](const auto& frames) {
            // Counted past the baselines, so frames sent before the window do not count toward the
            // 49 and 19.
            return count(frames, Message::audioChannels) >= sentBefore + kBlocks - 1 &&
                   count(frames, Message::ping) >= pingsBefore + 19;
        },
        20s))
        << "drain blocks and pings on the wire";
    drain->cancel();
    // The silent server keeps accepting, so by now all sixteen requests are held at once.
    EXPECT_EQ(hanging->requests().size(), static_cast<std::size_t>(kRequests))
        << "every request waits on the server at once";

    // Destroying the server closes every held connection, and that is what ends the requests.
    hanging.reset();
    expectEachCompletedOnceOnTheMainQueue(recorders);
    for (const auto& recorder : recorders) {
        // Each ends with no value.
        EXPECT_FALSE(recorder.value().has_value());
    }
}

}  // namespace
}  // namespace intercom
