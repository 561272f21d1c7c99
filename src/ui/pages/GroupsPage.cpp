/*
 * Lists the groups of a page and, when one is picked, shows the users listening to it in a panel
 * over the page. The panel is a `GroupUsersAlert` loaded once with the page and moved into the
 * page's custom view on each pick. A server request for the group's listeners fills it first.
 * After that, listener-change notifications for that same group keep it current while it is on
 * screen. A left click on the panel removes it by dropping its parent, which is also how the
 * notification handler tells whether the panel is showing.
 */
#include "ui/pages/GroupsPage.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include "model/RecordMapping.h"
#include "net/api/APIRequests.h"
#include "platform/dispatch/MainQueue.h"
#include "ui/TTExtension.h"
#include "ui/controls/CollectionGrid.h"
#include "ui/controls/TTCollectionItem.h"

namespace intercom {

namespace {

// The users of a reply's `data.users`, or none when the reply holds no such array.
std::optional<std::vector<UserInfo>> usersOf(const api::JSONValue& reply) {
    const api::JSONValue data = reply["data"];
    // Anything but an array at `data.users` gives none, so the caller keeps the list it already
    // shows.
    if (data["users"].kind() != api::JSONValue::Kind::array) {
        return std::nullopt;
    }
    std::vector<UserInfo> users;
    mapping::mapList(data.raw(), "users", users);
    return users;
}

}  // namespace

GroupUsersAlert::Item::Item(QWidget* parent)
    : QWidget(parent), nameLabel_(new QLabel(QString(), this)) {
    QFont font = nameLabel_->font();
    font.setPixelSize(17);
    nameLabel_->setFont(font);
    // Plain text, so a user name is never read as markup.
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setStyleSheet(QStringLiteral("color: white;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nameLabel_, 0, Qt::AlignCenter);
}

GroupUsersAlert::GroupUsersAlert(QWidget* parent) : QWidget(parent) {}

void GroupUsersAlert::awakeFromNib() {
    // Clear: only the panel is coloured.
    setAutoFillBackground(false);
    titleLabel_ = findChild<QLabel*>(QStringLiteral("titleLabel"));
    setCustomView(findChild<QWidget*>(QStringLiteral("customView")));
    setCollectionView(findChild<CollectionGrid*>(QStringLiteral("collectionView")));
}

void GroupUsersAlert::setCustomView(QWidget* view) {
    customView_ = view;
    if (view) {
        view->setAttribute(Qt::WA_StyledBackground, true);
        // The id selector limits the rounded colour to this view alone, so its children keep their
        // own styles.
        view->setStyleSheet(QStringLiteral("#%1 { background-color: rgb(0, 72, 134); "
                                           "border-radius: 30px; }")
                                .arg(view->objectName()));
    }
}

void GroupUsersAlert::setCollectionView(CollectionGrid* grid) {
    collectionView_ = grid;
    if (!grid) {
        return;
    }
    grid->registerItem([] { return new Item; });
    grid->setDataSource(
        [this] { return static_cast<int>(list_.size()); },
        [this](QWidget* item, int index) {
            static_cast<Item*>(item)->nameLabel()->setText(shownName(list_[index].name));
        },
        [grid](int) {
            // Four items fit a row: the width less three gaps, divided by four. For example, width
            // 400 with spacing 8 gives (400 − 24) × 0.25 = 94 wide by 30 high.
            return QSizeF((grid->boundsWidth() - 3.0 * grid->minimumInteritemSpacing()) * 0.25, 30);
        });
}

void GroupUsersAlert::setList(std::vector<UserInfo> list) {
    list_ = std::move(list);
    if (collectionView_) {
        collectionView_->reloadData();
    }
}

void GroupUsersAlert::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Every press is consumed, but only the left button dismisses the panel.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    hide();
    // Dropping the parent takes the panel off the page. It also tells `onChannelListenersChanged`,
    // which tests `parentWidget`, that the panel is no longer showing.
    setParent(nullptr);
}

GroupsPage::GroupsPage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
    // Loaded once and reused for every pick. It may be null, which `showUsers` checks.
    alert_ = loadFromNib<GroupUsersAlert>();
}

GroupsPage::~GroupsPage() = default;

void GroupsPage::awakeFromNib() {
    outlets_.awake(
        this, [this] { return static_cast<int>(list_.size()); },
        [this](TTCollectionItem* item, int index) {
            // The group is copied, so the closure keeps it even after `list_` is replaced.
            const Group group = list_[index];
            item->setGroup(group);
            item->setOnCheckClick([this, group] { pickGroup(group); });
        });
    observeChannelListeners();
}

void GroupsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The grid is reloaded on the first show only. By then `setList` has been given the groups,
    // and `loaded_` keeps later shows from reloading.
    if (!loaded_ && outlets_.collectionView()) {
        loaded_ = true;
        outlets_.collectionView()->reloadData();
    }
}

void GroupsPage::onBack() {
    hide();
    deleteLater();
}

void GroupsPage::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void GroupsPage::pickGroup(const Group& group) {
    group_ = group;
    showUsers();
}

void GroupsPage::showUsers() {
    if (!alert_ || !outlets_.customView()) {
        return;
    }
    // The panel is moved in again on each pick. A pick while it is already showing only retitles
    // it and refetches the listeners.
    alert_->setParent(outlets_.customView());
    pinEdgesToSuperview(alert_.get());
    alert_->show();
    alert_->raise();
    if (alert_->titleLabel()) {
        alert_->titleLabel()->setText(shownName(group_->name) + QStringLiteral(":"));
    }
    QPointer<GroupUsersAlert> alert = alert_.get();
    QPointer<GroupsPage> page = this;
    // Both pointers are tested, so a reply that arrives after the page or the panel is gone does
    // nothing.
    api::requestGroupListenUsers(group_->id, [page, alert](std::optional<api::JSONValue> reply) {
        if (page && alert) {
            page->handleListenUsersResponse(reply, alert);
        }
    });
}

void GroupsPage::handleListenUsersResponse(const std::optional<api::JSONValue>& reply,
                                           GroupUsersAlert* alert) {
    // A failed request, or one without a users array, keeps the list already shown.
    if (!reply) {
        return;
    }
    if (auto users = usersOf(*reply)) {
        alert->setList(std::move(*users));
    }
}

void GroupsPage::observeChannelListeners() {
    listenersObservation_ = NotificationCenter::defaultCenter().addObserver(
        kChannelListenersChanged, dispatch::mainQueue(),
        [this](const Notification& notification) { onChannelListenersChanged(notification); });
}

void GroupsPage::onChannelListenersChanged(const Notification& notification) {
    if (!group_) {
        return;
    }
    // Only a `Group` posted as the object counts, and only for the group picked last.
    const auto* changed = std::any_cast<Group>(&notification.object);
    if (!changed || changed->id != group_->id) {
        return;
    }
    // An unparented panel is off screen and is not updated; the next pick refetches the listeners
    // instead.
    if (!alert_ || !alert_->parentWidget()) {
        return;
    }
    // The notification's listener list replaces the panel's whole list.
    alert_->setList(changed->listener);
}

}  // namespace intercom
