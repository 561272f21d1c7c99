/*
 * Shows the users one can call in a grid, fills it from a server request and keeps each user's
 * online mark current from notifications delivered on the main queue. The grid's data source reads
 * `list_`, which only the reply handler and the online-status handler change, and each of them
 * then reloads the grid. A press on a user's check button starts one of two things. An online user
 * is first recorded as the other party in the shared call controller, then an online call request
 * goes out. An offline user gets an offline call notice, and any other status sends nothing.
 */
#include "ui/pages/ChatListPage.h"

#include <QMouseEvent>

#include "model/RecordMapping.h"
#include "net/api/APIRequests.h"
#include "net/signalling/TCPSocket.h"
#include "platform/dispatch/MainQueue.h"
#include "ui/TTExtension.h"
#include "ui/controls/CollectionGrid.h"
#include "ui/controls/TTCollectionItem.h"
#include "ui/pages/Chat.h"

namespace intercom {

namespace {

// The received-message handling posts ids as 64-bit integers; a plain int is taken too.
std::optional<std::int64_t> userIdOf(const std::any& object) {
    // The two types are tried in this order. Any other stored type, or an empty object, gives
    // none, so the notification is ignored.
    if (const auto* id = std::any_cast<std::int64_t>(&object)) {
        return *id;
    }
    if (const auto* id = std::any_cast<int>(&object)) {
        return *id;
    }
    return std::nullopt;
}

}  // namespace

ChatListPage::ChatListPage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
}

void ChatListPage::awakeFromNib() {
    outlets_.awake(
        this, [this] { return static_cast<int>(list_.size()); },
        [this](TTCollectionItem* item, int index) {
            // The user is copied, so the click closure keeps its own user even after a later
            // reload replaces `list_`.
            const UserInfo user = list_[index];
            item->setUserInfo(user);
            item->setOnCheckClick([user] { callUser(user); });
        });
    reloadChatUsers();
    observeUserChanges();
}

void ChatListPage::onBack() {
    hide();
    // Deletion is deferred to the event loop, so the object stays valid while the call that led
    // here returns.
    deleteLater();
}

void ChatListPage::mousePressEvent(QMouseEvent* event) {
    // The press is accepted so that it does not reach the page beneath this overlay.
    event->accept();
}

void ChatListPage::reloadChatUsers() {
    // The QPointer turns null if the page is deleted before the reply arrives, and the handler is
    // then skipped.
    QPointer<ChatListPage> page = this;
    api::requestChatUserList([page](std::optional<api::JSONValue> reply) {
        if (page) {
            page->handleChatUserListResponse(reply);
        }
    });
}

void ChatListPage::handleChatUserListResponse(const std::optional<api::JSONValue>& reply) {
    // With no reply, the list on screen stays as it was.
    if (!reply) {
        return;
    }
    const api::JSONValue data = (*reply)["data"];
    // Only an array replaces the list. Otherwise the reply's `msg`, if it is a string, is shown as
    // a toast and the list is kept.
    if (data["users"].kind() == api::JSONValue::Kind::array) {
        std::vector<UserInfo> users;
        mapping::mapList(data.raw(), "users", users);
        list_ = std::move(users);
        if (CollectionGrid* grid = outlets_.collectionView()) {
            grid->reloadData();
        }
        return;
    }
    const api::JSONValue msg = (*reply)["msg"];
    if (msg.kind() == api::JSONValue::Kind::string) {
        makeToast(this, shownName(msg.raw().get<std::string>()));
    }
}

void ChatListPage::observeUserChanges() {
    auto& center = NotificationCenter::defaultCenter();
    observations_.push_back(center.addObserver(
        kUserOnline, dispatch::mainQueue(),
        [this](const Notification& notification) { setOnlineStatus(notification, 1); }));
    observations_.push_back(center.addObserver(
        kUserOffline, dispatch::mainQueue(),
        [this](const Notification& notification) { setOnlineStatus(notification, 0); }));
    observations_.push_back(center.addObserver(kChatListChanged, dispatch::mainQueue(),
                                               [this](const Notification&) { reloadChatUsers(); }));
}

void ChatListPage::setOnlineStatus(const Notification& notification, std::int64_t status) {
    if (list_.empty()) {
        return;
    }
    const auto id = userIdOf(notification.object);
    if (!id) {
        return;
    }
    for (UserInfo& user : list_) {
        if (user.id == *id) {
            // Only the first user with that id changes. 1 marks online and 0 offline, the two
            // values `callUser` tests.
            user.onlineStatus = status;
            if (CollectionGrid* grid = outlets_.collectionView()) {
                grid->reloadData();
            }
            return;
        }
    }
}

void ChatListPage::callUser(const UserInfo& user) {
    Chat& chat = Chat::shared();
    if (user.onlineStatus == 1) {
        // The user is recorded before the request, so the call controller's later replies and
        // dialogs name and address this user.
        chat.setOther(user);
        TCPSocket::shared().sendCallMessage(Message::callOnline, user.id);
    } else if (user.onlineStatus == 0) {
        TCPSocket::shared().sendCallMessage(Message::callOffline, user.id);
    }
}

}  // namespace intercom
