/*
 * A list row for a group or a user: a title label, a note label that shows the remark in
 * parentheses, and a check button styled by online state. awakeFromNib finds these children by
 * object name and watches the labels' panel. Each resize of that panel lays out the labels by hand
 * in layoutTitles. setGroup and setUserInfo update the labels from their argument before keeping
 * it.
 */
#include "ui/controls/TTCollectionItem.h"
#include "ui/TTExtension.h"

#include <QEvent>

namespace intercom {

namespace {

const QColor kOnlineBackground(0, 160, 248);
const QColor kOfflineBackground(47, 65, 113);
const QColor kOfflineTitle(149, 149, 149);

// Between the bottom of the title and the top of the note.
constexpr int kNoteGap = 2;

}  // namespace

TTCollectionItem::TTCollectionItem(QWidget* parent) : QWidget(parent) {
    // Without this attribute, a plain QWidget does not paint a style-sheet background.
    setAttribute(Qt::WA_StyledBackground, true);
}

// A null button is accepted, and then no styling is done; styleCheckButton expects a button to be
// set.
void TTCollectionItem::setCheckButton(QAbstractButton* button) {
    checkButton_ = button;
    if (button) {
        styleCheckButton(kOnlineBackground, Qt::white);
    }
}

// The object names must match those in the interface file. A missing child leaves its member null,
// and the steps that need it are skipped.
void TTCollectionItem::awakeFromNib() {
    setTitleLabel(findChild<QLabel*>(QStringLiteral("titleLabel")));
    setSubTitleLabel(findChild<QLabel*>(QStringLiteral("subTitleLabel")));
    setCheckButton(findChild<QAbstractButton*>(QStringLiteral("checkButton")));
    // The two labels sit in a panel without a layout: their height follows the title's
    // centre offset, which no box layout expresses.
    if (titleLabel_ && titleLabel_->parentWidget()) {
        titleLabel_->parentWidget()->installEventFilter(this);
    }
}

// The title is shown before the move, while `group`'s strings are still intact.
void TTCollectionItem::setGroup(Group group) {
    showTitle(group.name, group.remark);
    group_ = std::move(group);
}

void TTCollectionItem::setUserInfo(UserInfo user) {
    showTitle(user.name, user.remark);
    if (checkButton_) {
        // Any nonzero status counts as online, which switches both the button's text and its
        // colours.
        const bool online = user.onlineStatus != 0;
        checkButton_->setText(online ? QStringLiteral("谈话") : QStringLiteral("呼叫"));
        styleCheckButton(online ? kOnlineBackground : kOfflineBackground,
                         online ? QColor(Qt::white) : kOfflineTitle);
    }
    userInfo_ = std::move(user);
}

void TTCollectionItem::handleCheckButtonAction() {
    if (onCheckClick_) {
        // Copied: the action may rebind this row, which replaces the closure.
        const auto action = onCheckClick_;
        action();
    }
}

// Only resizes of the title's panel trigger a layout. The event is then passed on, not consumed.
bool TTCollectionItem::eventFilter(QObject* watched, QEvent* event) {
    if (titleLabel_ && watched == titleLabel_->parentWidget() && event->type() == QEvent::Resize) {
        layoutTitles();
    }
    return QWidget::eventFilter(watched, event);
}

void TTCollectionItem::showTitle(const std::string& name, const std::string& remark) {
    if (titleLabel_) {
        titleLabel_->setText(shownName(name));
    }
    if (subTitleLabel_) {
        subTitleLabel_->setText(remark.empty() ? QString()
                                               : QStringLiteral("(%1)").arg(shownName(remark)));
    }
    // With a remark, the title moves 10 pixels above centre to make room for the note below it.
    titleLabelCenterY_ = remark.empty() ? 0 : -10;
    layoutTitles();
}

void TTCollectionItem::styleCheckButton(const QColor& background, const QColor& title) {
    buttonBackground_ = background;
    buttonTitleColor_ = title;
    checkButton_->setStyleSheet(
        QStringLiteral("QAbstractButton { background-color: %1; color: %2; border: none; "
                       "border-radius: 15px; }")
            .arg(background.name(), title.name()));
}

// For example, a 60-pixel panel with a 24-pixel title and a remark puts the title at (60 - 24) / 2
// - 10 = 8 and the note at 8 + 24 + 2 = 34, both as wide as the panel.
void TTCollectionItem::layoutTitles() {
    if (!titleLabel_ || !titleLabel_->parentWidget()) {
        return;
    }
    const QWidget* panel = titleLabel_->parentWidget();
    const int titleHeight = titleLabel_->sizeHint().height();
    const int titleTop = (panel->height() - titleHeight) / 2 + titleLabelCenterY_;
    titleLabel_->setGeometry(0, titleTop, panel->width(), titleHeight);
    if (subTitleLabel_) {
        subTitleLabel_->setGeometry(0, titleTop + titleHeight + kNoteGap, panel->width(),
                                    subTitleLabel_->sizeHint().height());
    }
}

}  // namespace intercom
