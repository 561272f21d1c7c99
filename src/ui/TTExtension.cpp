/*
 * Shared interface helpers: the default button colour, and loading a widget of a given Qt
 * meta-type from a `.ui` resource. Also a notice shown through FNHUD, and shortening of server
 * text before a label shows it.
 */
#include "ui/TTExtension.h"

#include <QFile>
#include <QWidget>
#include <algorithm>

#include "platform/Log.h"
#include "ui/Resources.h"
#include "ui/UiLoader.h"
#include "ui/controls/FNHUD.h"

namespace intercom {

namespace {

// A null object is never a match. inherits() also matches the type itself.
bool isA(const QObject* object, const QMetaObject& type) {
    return object && object->metaObject()->inherits(&type);
}

}  // namespace

const QColor& defaultButtonColor() {
    static const QColor color(5, 21, 60);
    return color;
}

// `root` deletes the whole loaded tree on return. A matching child is detached from it first, so
// only that child survives. Only the root's direct children are searched, and when several match,
// the last one wins.
QWidget* loadWidgetFromNib(const QString& fileName, const QMetaObject& type) {
    ensureResources();
    QFile file(QStringLiteral(":/ui/%1.ui").arg(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        logFailure("interface file " + file.fileName().toStdString() +
                   " cannot be opened: " + file.errorString().toStdString());
        return nullptr;
    }
    UiLoader loader;
    std::unique_ptr<QWidget> root(loader.loadForm(&file));
    if (!root) {
        logFailure("interface file " + file.fileName().toStdString() +
                   " does not load: " + loader.errorString().toStdString());
        return nullptr;
    }
    if (isA(root.get(), type)) {
        return root.release();
    }
    QWidget* last = nullptr;
    for (QObject* child : root->children()) {
        if (child->isWidgetType() && isA(child, type)) {
            last = static_cast<QWidget*>(child);
        }
    }
    if (last) {
        last->setParent(nullptr);
    }
    return last;
}

void makeToast(QWidget* view, const QString& text) {
    FNHUD::showMessage(text, view);
}

QString shownName(const std::string& name) {
    // At most 800 bytes are converted. left() counts UTF-16 units, so the cut can split a
    // surrogate pair, and a dangling high surrogate is dropped. For example, a name cut after a
    // high surrogate comes back 199 units long.
    constexpr qsizetype kLongestShown = 200;
    // Converted a piece at a time: four bytes of UTF-8 make at least one character.
    QString shown = QString::fromUtf8(
                        name.data(), static_cast<qsizetype>(std::min<std::size_t>(
                                         name.size(), static_cast<std::size_t>(kLongestShown) * 4)))
                        .left(kLongestShown);
    if (!shown.isEmpty() && shown.back().isHighSurrogate()) {
        shown.chop(1);
    }
    return shown;
}

}  // namespace intercom
