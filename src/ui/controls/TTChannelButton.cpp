/*
 * A channel button that paints its own background and elided white title. Presses with the primary
 * button are counted by `clicks_`. A first press starts a timer that toggles the click selection
 * after the double-click interval. A second press cancels those timers and toggles the
 * double-click selection instead. The background follows the two flags: yellow for a double-click
 * selection, then the click colour, then the default colour.
 */
#include "ui/controls/TTChannelButton.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/MainContentView.h"
#include "ui/TTExtension.h"
#include "ui/controls/ScreenLock.h"

namespace intercom {

namespace {

// Room on either side of the title, also what the size hint adds to it.
constexpr int kTitleMargin = 12;

// The application font at a fixed 24-pixel size, so the title size does not follow the platform's
// point size.
QFont titleFont() {
    QFont font = QApplication::font();
    font.setPixelSize(24);
    return font;
}

}  // namespace

TTChannelButton::TTChannelButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(titleFont());
    setFocusPolicy(Qt::NoFocus);
}

// Rebinding clears both selections, so a reused button starts out unselected. With no group, the
// title is empty and handlePress ignores presses.
void TTChannelButton::setGroup(std::optional<Group> group) {
    group_ = std::move(group);
    setText(group_ ? shownName(group_->name) : QString());
    if (isClickSelect_) {
        isClickSelect_ = false;
        updateBackgroundColor();
    }
    if (isDoubleClickSelect_) {
        isDoubleClickSelect_ = false;
        updateBackgroundColor();
    }
}

// The double-click selection wins over the click selection. A click selection without
// `clickSelectColor_` gets a transparent background.
void TTChannelButton::updateBackgroundColor() {
    if (isDoubleClickSelect_) {
        backgroundColor_ = QColor(248, 230, 0);
    } else if (isClickSelect_) {
        backgroundColor_ = clickSelectColor_.value_or(QColor(Qt::transparent));
    } else {
        backgroundColor_ = defaultButtonColor();
    }
    update();
}

void TTChannelButton::toggleClickSelect() {
    isClickSelect_ = !isClickSelect_;
    updateBackgroundColor();
}

void TTChannelButton::awakeFromNib() {
    backgroundColor_ = defaultButtonColor();
    update();
}

void TTChannelButton::makeToast(const QString& text) {
    showNoticeInMainWindow(text);
}

// The title's width plus 12 pixels on each side, and the font height plus 16.
QSize TTChannelButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * kTitleMargin, metrics.height() + 16};
}

// `permission` names a field of Group. A value of 0 refuses the press with `refusal` before the
// click is counted, and so does a locked screen. A press count of 1 waits for a possible second
// press, 2 acts as a double click, and any higher count is ignored.
void TTChannelButton::handlePress(QMouseEvent* event, std::int64_t Group::*permission,
                                  const QString& refusal) {
    // The press is the button's own: no highlight, no clicked signal. Only the primary
    // button selects; the others do nothing at all, and do not count towards a double click.
    event->accept();
    if (event->button() != Qt::LeftButton || !group_) {
        return;
    }
    if (isScreenLocked()) {
        makeToast(QStringLiteral("屏幕已锁定"));
        return;
    }
    if ((*group_).*permission == 0) {
        makeToast(refusal);
        return;
    }
    switch (clicks_.press(event->timestamp())) {
        case 1:
            scheduleClick();
            break;
        case 2:
            cancelPendingClicks();
            isDoubleClickSelect_ = !isDoubleClickSelect_;
            updateBackgroundColor();
            reportDoubleClick();
            break;
        default:
            break;
    }
}

// Each first press gets its own one-shot timer, parented to the button so that it goes when the
// button goes. On timeout it unlists and deletes itself before toggling.
void TTChannelButton::scheduleClick() {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        pendingClicks_.removeAll(timer);
        timer->deleteLater();
        toggleClickSelect();
    });
    pendingClicks_.append(timer);
    timer->start(QApplication::doubleClickInterval());
}

// Deleting the timers also drops their connections, so none of the delayed toggles runs.
void TTChannelButton::cancelPendingClicks() {
    qDeleteAll(pendingClicks_);
    pendingClicks_.clear();
}

void TTChannelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (backgroundColor_.isValid()) {
        painter.fillRect(rect(), backgroundColor_);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    // A name too long for the button keeps its start and ends in "…".
    const QRect titleRect = rect().adjusted(kTitleMargin, 0, -kTitleMargin, 0);
    const QString title =
        QFontMetrics(font()).elidedText(text(), Qt::ElideRight, std::max(0, titleRect.width()));
    painter.drawText(titleRect, Qt::AlignCenter, title);
}

// Qt delivers the second press of a double click here instead of as a press. It is passed on to
// mousePressEvent unless `clicks_` has already counted its timestamp.
void TTChannelButton::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (!clicks_.counted(event->timestamp())) {
        mousePressEvent(event);
    }
}

}  // namespace intercom
