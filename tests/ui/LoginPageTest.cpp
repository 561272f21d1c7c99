/*
 * Drives the sign-in page against a local HTTP server that sends fixed or streamed replies. The
 * tests check notices, the signedIn signal, the stored user record, standard error and memory. A
 * CountingQueue set as the main queue lets each test wait until a reply's completion has run, and
 * every test starts and ends with the record cleared.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <fstream>
#include <memory>

#include "LoopbackServer.h"
#include "UiTestSupport.h"
#include "UnwritableStore.h"
#include "app/EventLoopQueue.h"
#include "model/UserInfo.h"
#include "net/api/APIConfig.h"
#include "net/api/APIRequests.h"
#include "platform/dispatch/MainQueue.h"
#include "ui/controls/TTSecureTextFieldCell.h"
#include "ui/controls/TTTextFieldCell.h"
#include "ui/pages/LoginPage.h"

namespace intercom {
namespace {

using test::LoopbackServer;
using test::notices;

// Content-Length counts the body's bytes, not its characters, so multi-byte UTF-8 text in a reply
// keeps the right length.
std::string jsonReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The main queue, counting the work it has run: the sign-in page hands it nothing but the
// completions of its requests.
class CountingQueue : public EventLoopQueue {
  public:
    // The count rises only after the work returns, so once ran() grows, a completion has fully
    // run, including any notice it posted.
    void async(dispatch::Work work) override {
        EventLoopQueue::async([this, work = std::move(work)]() mutable {
            work();
            ++ran_;
        });
    }
    int ran() const { return ran_; }

  private:
    std::atomic<int> ran_{0};
};

class LoginPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dispatch::setMainQueue(queue_);
        ASSERT_TRUE(UserInfo::clear());
    }
    void TearDown() override {
        api::setAPIBaseURL({});
        // Replies still on their way land before the queue goes.
        QTest::qWait(50);
        dispatch::setMainQueue(nullptr);
        EXPECT_TRUE(UserInfo::clear());
    }

    // gtest's ASSERT macros cannot be used in a function that returns a value, so a null page is
    // only recorded as a failure and then handed back.
    static std::unique_ptr<LoginPage> makePage() {
        auto page = LoginPage::create();
        EXPECT_NE(page, nullptr);
        if (page) {
            page->resize(1047, 560);
        }
        return page;
    }

    static void clickLogin(LoginPage& page) {
        page.findChild<QPushButton*>(QStringLiteral("loginBtn"))->click();
    }

    std::shared_ptr<CountingQueue> queue_ = std::make_shared<CountingQueue>();
};

TEST_F(LoginPageTest, EmptyFieldsShowTheirPlaceholdersAndSendNothing) {
    LoopbackServer server(jsonReply(R"({"code":0,"msg":"不该发出"})"));
    api::setAPIBaseURL(server.baseURL());
    const auto page = makePage();
    QLineEdit* name = page->nameTextField();
    QLineEdit* password = page->pwdTextField();
    ASSERT_NE(qobject_cast<TTTextFieldCell*>(name), nullptr);
    ASSERT_NE(qobject_cast<TTSecureTextFieldCell*>(password), nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(name->text().isEmpty()) << "nothing stored, nothing prefilled";
    EXPECT_TRUE(password->text().isEmpty());
    ASSERT_FALSE(name->placeholderText().isEmpty());
    ASSERT_FALSE(password->placeholderText().isEmpty());
    ASSERT_NE(name->placeholderText(), password->placeholderText());

    // With both fields empty, only the name's placeholder comes back as a notice, because the name
    // is checked first.
    clickLogin(*page);
    EXPECT_EQ(notices(*page), QStringList{name->placeholderText()});

    name->setText(QStringLiteral("张伟"));
    // Return in the filled name field is expected to run the same checks as the button, now
    // stopping at the empty password; qWaitFor allows for the key being handled through the event
    // loop.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return notices(*page) == QStringList{password->placeholderText()};
    })) << notices(*page).join(QLatin1Char('/')).toStdString();

    QTest::qWait(200);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LoginPageTest, AnAcceptedSignInThatCannotBeStoredStaysAndLogsWhy) {
    LoopbackServer server(jsonReply(
        R"({"code":1,"data":{"id":9,"name":"王芳","code":"123456","level":0,"sceneId":1}})"));
    api::setAPIBaseURL(server.baseURL());
    const auto page = makePage();
    QSignalSpy signedIn(page.get(), &LoginPage::signedIn);
    page->nameTextField()->setText(QStringLiteral("王芳"));
    page->pwdTextField()->setText(QStringLiteral("123456"));
    std::string log;
    std::string failure;
    {
        // The click and the wait stay inside this block, within the lifetime of `unwritable`;
        // failureLine is the exact stderr text the page is expected to write.
        const test::UnwritableStore unwritable;
        failure = unwritable.failureLine();
        ::testing::internal::CaptureStderr();
        clickLogin(*page);
        // The record is set for the running process before the flush that fails.
        const bool handled = QTest::qWaitFor([] { return UserInfo::current().id == 9; });
        log = ::testing::internal::GetCapturedStderr();
        // The assertion comes only after GetCapturedStderr, so the capture ends even when the wait
        // times out.
        ASSERT_TRUE(handled);
    }
    EXPECT_EQ(signedIn.count(), 0) << "the home page needs the stored record";
    EXPECT_TRUE(notices(*page).isEmpty());
    EXPECT_EQ(log, failure);
}

TEST_F(LoginPageTest, RepliesTheServerNeverMeantAsSuccessLeaveThePageAsItWas) {
    UserInfo earlier;
    earlier.id = 7;
    earlier.name = "李娜";
    earlier.code = "123456";
    ASSERT_TRUE(earlier.save());

    struct Case {
        std::string reply;
        QStringList notices;
    };
    // The first three replies must leave no notice at all, even the one whose msg is a string; the
    // fourth, whose code is a string, shows its msg.
    const std::vector<Case> cases = {
        {jsonReply(R"({"code":1,"data":null,"msg":"成功"})"), {}},
        {jsonReply(R"({"code":1,"data":[{"id":9}]})"), {}},
        {jsonReply(R"({"code":0,"data":null,"msg":5})"), {}},
        {jsonReply(R"({"code":"2","msg":"用户名或密码错误"})"),
         {QStringLiteral("用户名或密码错误")}},
    };
    for (const Case& each : cases) {
        LoopbackServer server(each.reply);
        api::setAPIBaseURL(server.baseURL());
        const auto page = makePage();
        EXPECT_EQ(page->nameTextField()->text(), QStringLiteral("李娜")) << "prefilled";
        EXPECT_EQ(page->pwdTextField()->text(), QStringLiteral("123456"));
        QSignalSpy signedIn(page.get(), &LoginPage::signedIn);
        // The queue's count is read before the click, so the wait below ends only once this
        // click's reply has been handled on the main queue.
        const int ran = queue_->ran();
        clickLogin(*page);
        ASSERT_TRUE(test::waitUntil([&] { return queue_->ran() > ran; })) << "no reply handled";
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(notices(*page).join(QLatin1Char('/')), each.notices.join(QLatin1Char('/')))
            << each.reply;
        EXPECT_EQ(signedIn.count(), 0) << each.reply;
        EXPECT_EQ(UserInfo::current(), earlier) << each.reply;
    }

    LoopbackServer refusing(jsonReply(R"({"code":0,"msg":"用户名或密码错误"})"));
    api::setAPIBaseURL(refusing.baseURL());
    auto page = makePage();
    page->nameTextField()->setText(QStringLiteral(" "));
    page->pwdTextField()->setText(QStringLiteral("pw"));
    clickLogin(*page);
    clickLogin(*page);
    clickLogin(*page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusing.requests().size() == 3; }))
        << "each click sends its own request";
    // The body is form-encoded with code before name, and the single blank is sent percent-encoded
    // as %20.
    EXPECT_EQ(test::requestBody(refusing.requests().front()), "code=pw&name=%20")
        << "a name of one blank goes out unchanged";

    // Replies still on their way to the first page go nowhere once it is gone.
    page = makePage();
    // Nothing listens on this port, so the new page's request fails. It must show exactly the one
    // server-error notice, with nothing added from the first page's three replies.
    api::setAPIBaseURL("http://127.0.0.1:" + std::to_string(LoopbackServer::closedPort()));
    clickLogin(*page);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return notices(*page) == QStringList{QStringLiteral("服务器错误")};
    })) << notices(*page).join(QLatin1Char('/')).toStdString();
}

// A figure of this process's memory from /proc, in bytes: "VmRSS" now, "VmHWM" the peak.
std::size_t memoryFigure(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind from position 0 only matches at the start, so this tests the line's prefix. For
        // "VmRSS:   1234 kB", stoul skips the spaces, stops at " kB", and times 1024 gives bytes.
        if (line.rfind(name + ":", 0) == 0) {
            return std::stoul(line.substr(name.size() + 1)) * 1024;
        }
    }
    return 0;
}

// Servers that misbehave: a reply that never ends, a valid sign-in of 100 MiB, headers that
// never end, and a reply that comes a byte at a time. Each sign-in fails as if no server had
// answered: "服务器错误", one line on standard error that says why, nothing stored. Memory
// stays near what it was, far below what the server sent, and the page takes typing while the
// reply streams.
TEST_F(LoginPageTest, RepliesPastTheirBoundsFailTheSignInAndKeepNothing) {
    using namespace std::chrono_literals;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    constexpr std::size_t kSentMiB = 256;
    const std::string mebibyte(kMiB, 'x');
    // `head`, `count` times `piece`, then `tail` if there is one.
    const auto pieces = [](std::string head, std::function<std::string()> piece, std::size_t count,
                           std::string tail = {}, std::chrono::milliseconds gap = 0ms) {
        return LoopbackServer::StreamedReply{
            [head, piece, count, tail](std::size_t index) -> std::optional<std::string> {
                // Index 0 yields the head, indexes 1 to `count` one piece each, and `count` + 1
                // the tail if it is not empty; after that it yields nullopt.
                if (index == 0) {
                    return head;
                }
                if (index <= count) {
                    return piece();
                }
                return index == count + 1 && !tail.empty() ? std::optional<std::string>(tail)
                                                           : std::nullopt;
            },
            gap};
    };
    struct Case {
        std::string what;
        LoopbackServer::StreamedReply reply;
        std::chrono::milliseconds whole;
        std::string reason;
    };
    const std::string jsonHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const std::string user = R"({"code":1,"data":{"id":9,"sceneId":1,"name":")";
    std::vector<Case> cases;
    cases.push_back({"endless",
                     pieces(
                         jsonHead + "Transfer-Encoding: chunked\r\n\r\n",
                         [&] { return "100000\r\n" + mebibyte + "\r\n"; }, kSentMiB),
                     60s, "reply too large"});
    // The declared length counts the prefix, 100 MiB of name and the 3-byte tail that closes the
    // name and both objects, so the JSON is whole and valid, only too large.
    cases.push_back({"huge",
                     pieces(
                         jsonHead + "Content-Length: " +
                             std::to_string(user.size() + 100 * kMiB + 3) + "\r\n\r\n" + user,
                         [&] { return mebibyte; }, 100, "\"}}"),
                     60s, "reply too large"});
    // 262,144 header lines of 1,012 bytes each come to exactly 253 MiB, and the blank line that
    // ends the headers never arrives.
    cases.push_back({"endless headers",
                     pieces(
                         jsonHead, [] { return "X-Filler: " + std::string(1000, 'h') + "\r\n"; },
                         kSentMiB * 1024),
                     60s, "reply too large"});
    // At one byte per 200 ms, the declared 1000 bytes would take about 200 s, far past this case's
    // whole-reply limit of 2 s.
    cases.push_back({"trickle",
                     pieces(
                         jsonHead + "Content-Length: 1000\r\n\r\n", [] { return std::string("{"); },
                         1000000, {}, 200ms),
                     2s, "timed out"});

    for (Case& each : cases) {
        api::setHTTPTimeouts({5s, 15s, each.whole});
        LoopbackServer server(std::move(each.reply));
        api::setAPIBaseURL(server.baseURL());
        const auto page = makePage();
        page->nameTextField()->setText(QStringLiteral("王芳"));
        page->pwdTextField()->setText(QStringLiteral("123456"));
        // Writing 5 to clear_refs resets the process's peak resident size (VmHWM) to its current
        // size, so the peak read below belongs to this case alone.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t before = memoryFigure("VmRSS");
        ::testing::internal::CaptureStderr();
        clickLogin(*page);
        // The test waits for the request to reach the server, so the key press below lands while
        // the reply is still streaming.
        ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; })) << each.what;
        QTest::keyClicks(page->pwdTextField(), QStringLiteral("7"));
        EXPECT_EQ(page->pwdTextField()->text(), QStringLiteral("1234567")) << each.what;
        const bool failed = test::waitUntil(
            [&] { return notices(*page) == QStringList{QStringLiteral("服务器错误")}; });
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(failed) << each.what;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << each.what << ": " << log;
        EXPECT_NE(log.find("/api/login failed: " + each.reason), std::string::npos)
            << each.what << ": " << log;
        EXPECT_EQ(UserInfo::current().id, 0) << each.what;
        const std::size_t peak = memoryFigure("VmHWM");
        // std::min keeps the growth at zero or above, so a peak read below `before` cannot wrap
        // the unsigned subtraction. 64 MiB is a quarter of the 256 MiB sent in chunks.
        EXPECT_LT(peak - std::min(peak, before), 64 * kMiB)
            << each.what << ": the peak grew by " << (peak - std::min(peak, before)) / kMiB
            << " MiB";
    }
    api::setHTTPTimeouts(api::defaultHTTPTimeouts());
}

}  // namespace
}  // namespace intercom
