/*
 * Runs the server's live state and its HTTP server in the test's process, changes that state
 * directly, and reads it back through the client's API requests. `SetUp` saves a current user,
 * starts HTTP on a port the system picks and points the API base URL at it. `TearDown` clears the
 * URL. `state_` is declared before `http_`, so it is built before the server that takes it and
 * destroyed after it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "CompletionRecorder.h"
#include "model/UserInfo.h"
#include "net/api/APIConfig.h"
#include "net/api/APIRequests.h"
#include "server/HTTPServer.h"

namespace intercom {
namespace {

using api::JSONValue;
using test::CompletionRecorder;

// The server library in-process, so that the test can change the live state that the
// signalling side will keep, and see the HTTP replies follow it.
class LiveStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        UserInfo me;
        me.id = 2;
        me.sceneId = 1;
        ASSERT_TRUE(me.save());
        std::error_code error;
        // Port 0 lets the system pick a free port, which `start` reports back.
        const auto port = http_.start("127.0.0.1", 0, error);
        ASSERT_TRUE(port.has_value()) << error.message();
        api::setAPIBaseURL("http://127.0.0.1:" + std::to_string(*port));
    }
    void TearDown() override { api::setAPIBaseURL({}); }

    std::vector<std::int64_t> idsIn(const JSONValue& reply) {
        std::vector<std::int64_t> ids;
        for (const auto& user : reply["data"]["users"].raw()) {
            ids.push_back(UserInfo::fromJSON(user).id);
        }
        return ids;
    }

    JSONValue listenersOf(std::int64_t groupId) {
        CompletionRecorder recorder;
        api::requestGroupListenUsers(groupId, recorder.completion());
        EXPECT_TRUE(recorder.wait());
        // A failed request yields a default `JSONValue`, so `idsIn` sees no users instead of an
        // absent value.
        return recorder.value().value_or(JSONValue());
    }

    server::ServerState state_{server::ServerData::load(INTERCOM_DEMO_DATA)};
    server::HTTPServer http_{state_};
};

TEST_F(LiveStateTest, ListenersAreTheConnectedUsersInTheOrderTheyStartedListening) {
    state_.setOnline(3, true);
    state_.setOnline(1, true);
    state_.setListening(3, 101, true);
    state_.setListening(1, 101, true);
    // User 1's second group lets the offline step show that every group's selection ends, not just
    // one.
    state_.setListening(1, 102, true);
    EXPECT_EQ(idsIn(listenersOf(101)), (std::vector<std::int64_t>{3, 1}));

    state_.setListening(3, 101, false);
    EXPECT_EQ(idsIn(listenersOf(101)), (std::vector<std::int64_t>{1}));

    // Going offline ends every selection of the user.
    state_.setOnline(1, false);
    EXPECT_TRUE(idsIn(listenersOf(101)).empty());
    EXPECT_TRUE(idsIn(listenersOf(102)).empty());
}

TEST_F(LiveStateTest, TheCallListShowsWhoIsOnline) {
    state_.setOnline(4, true);
    CompletionRecorder recorder;
    api::requestChatUserList(recorder.completion());
    ASSERT_TRUE(recorder.wait());
    for (const auto& element : (*recorder.value())["data"]["users"].raw()) {
        const auto user = UserInfo::fromJSON(element);
        // Only user 4 was set online; every other user, the saved user 2 included, must read 0.
        EXPECT_EQ(user.onlineStatus, user.id == 4 ? 1 : 0) << user.name;
    }
}

TEST_F(LiveStateTest, ChangesFromOtherThreadsWhileRequestsRunStayConsistent) {
    std::atomic<bool> done{false};
    std::thread signalling([this, &done] {
        for (int round = 0; !done; ++round) {
            // Toggles user 5 on and off every round while re-selecting group 105. Each reply must
            // show a whole state: no listeners, or user 5 alone.
            state_.setOnline(5, round % 2 == 0);
            state_.setListening(5, 105, true);
        }
    });
    for (int i = 0; i < 20; ++i) {
        const auto ids = idsIn(listenersOf(105));
        EXPECT_TRUE(ids.empty() || ids == std::vector<std::int64_t>{5});
    }
    // `done` is atomic, so the signalling thread's loop sees the store and ends before the join.
    done = true;
    signalling.join();
}

}  // namespace
}  // namespace intercom
