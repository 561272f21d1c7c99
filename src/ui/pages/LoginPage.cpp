#include "ui/pages/LoginPage.h"

#include <QFile>

#include "model/UserInfo.h"
#include "net/api/APIRequests.h"
#include "platform/Log.h"
#include "ui/TTExtension.h"

namespace intercom {

namespace {

// Passes the explicit length, so the whole string is converted, embedded null bytes included.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The client's content background, or its plain colour while no such image is built in.
QString contentBackgroundStyle(const QString& objectName) {
    // The PNG is tried before the SVG, and the first one present wins.
    for (const char* file : {":/images/img_content_bg.png", ":/images/img_content_bg.svg"}) {
        if (QFile::exists(QLatin1String(file))) {
            return QStringLiteral("#%1 { border-image: url(%2) 0 0 0 0 stretch stretch; }")
                .arg(objectName, QLatin1String(file));
        }
    }
    return QStringLiteral("#%1 { background-color: %2; }")
        .arg(objectName, defaultButtonColor().name());
}

}  // namespace

LoginPage::LoginPage(QWidget* parent) : QWidget(parent) {}

// Logs and returns null when loading fails, so callers must check the result.
std::unique_ptr<LoginPage> LoginPage::create() {
    auto page = loadFromNib<LoginPage>();
    if (!page) {
        logFailure("the sign-in page's interface file could not be loaded");
    }
    return page;
}

void LoginPage::setCustomView(QWidget* view) {
    customView_ = view;
    if (view) {
        // Needed for a plain QWidget to paint a style-sheet background. The rule is appended to
        // the existing sheet and selects the view by its object name.
        view->setAttribute(Qt::WA_StyledBackground, true);
        view->setStyleSheet(view->styleSheet() + contentBackgroundStyle(view->objectName()));
    }
}

void LoginPage::setNameTextField(QLineEdit* field) {
    nameTextField_ = field;
    if (field) {
        // Fills the field from the stored user, so the last sign-in is shown again.
        field->setText(fromUtf8(UserInfo::current().name));
    }
}

void LoginPage::setPwdTextField(QLineEdit* field) {
    pwdTextField_ = field;
    if (field) {
        field->setText(fromUtf8(UserInfo::current().code));
    }
}

// A missing child binds null. handleLoginClick() then returns without doing anything.
void LoginPage::awakeFromNib() {
    setCustomView(findChild<QWidget*>(QStringLiteral("customView")));
    setNameTextField(findChild<QLineEdit*>(QStringLiteral("nameTextField")));
    setPwdTextField(findChild<QLineEdit*>(QStringLiteral("pwdTextField")));
}

void LoginPage::handleLoginClick() {
    if (!nameTextField_ || !pwdTextField_) {
        return;
    }
    // Blanks count as a name: the server decides what a name is.
    if (nameTextField_->text().isEmpty()) {
        // The field's placeholder serves as the prompt for what is missing.
        makeToast(this, nameTextField_->placeholderText());
        return;
    }
    if (pwdTextField_->text().isEmpty()) {
        makeToast(this, pwdTextField_->placeholderText());
        return;
    }
    // Once an accepted sign-in has replaced the page, later replies have nothing to act
    // on: a second home page would tear down the first one's connection.
    QPointer<LoginPage> page(this);
    api::requestLogin(nameTextField_->text().toStdString(), pwdTextField_->text().toStdString(),
                      [page](std::optional<api::JSONValue> reply) {
                          if (page) {
                              page->handleLoginReply(reply);
                          }
                      });
}

void LoginPage::handleLoginReply(const std::optional<api::JSONValue>& reply) {
    // No reply at all is shown as a server error.
    if (!reply) {
        makeToast(this, QStringLiteral("服务器错误"));
        return;
    }
    // Code 1 is acceptance. Non-object data or a failed save ends silently, and signedIn() is
    // emitted only after the user has been stored.
    if ((*reply)["code"].intValue() == 1) {
        const api::JSONValue data = (*reply)["data"];
        if (data.kind() != api::JSONValue::Kind::object) {
            return;
        }
        if (!UserInfo::fromJSON(data.raw()).save()) {
            return;
        }
        emit signedIn();
        return;
    }
    // Any other code shows the server's message when it is a string, and nothing otherwise.
    const api::JSONValue message = (*reply)["msg"];
    if (message.kind() == api::JSONValue::Kind::string) {
        makeToast(this, shownName(message.raw().get<std::string>()));
    }
}

}  // namespace intercom
