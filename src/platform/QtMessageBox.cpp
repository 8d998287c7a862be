#include "platform/QtMessageBox.h"

#include "platform/QtText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>
#include <QWidget>

namespace {

QMessageBox::Icon ToQtIcon(MessageBoxIcon icon) {
    switch (icon) {
    case MessageBoxIcon::Error:
        return QMessageBox::Critical;
    case MessageBoxIcon::Information:
        return QMessageBox::Information;
    case MessageBoxIcon::Question:
        return QMessageBox::Question;
    case MessageBoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A key held down repeats: the presses after the first are the same press,
// never an answer. Without this, the Escape that asked the question answers
// it half a second later (No), and goes on to end the windows behind it.
class CHeldKeyFilter final : public QObject {
public:
    void Watch(QWidget& box) {
        box.installEventFilter(this);
        for (QWidget* child : box.findChildren<QWidget*>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        if (key && static_cast<QKeyEvent*>(event)->isAutoRepeat())
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// A box is as wide as its text; a short text ("OK") leaves the title bar too
// narrow for the caption, which the window manager then cuts to "..". The
// title bar also holds the window menu and the close box.
void MakeRoomForCaption(QMessageBox& box, const QString& caption) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    constexpr int kTitleBarButtons = 140;
    const int width = metrics.horizontalAdvance(caption) + kTitleBarButtons;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

MessageBoxResult ShowQtMessageBox(const MessageBoxRequest& request) {
    // Owners are always our windows; the service keeps them untyped so that
    // code without Qt can pass one along.
    auto* owner = static_cast<QWidget*>(const_cast<void*>(request.owner));
    const QString caption =
        request.caption.empty() ? QApplication::applicationName() : ToQString(request.caption);
    // On the heap: when the owner goes while the box waits, it takes the
    // box along, and the pointer then knows.
    const QPointer<QMessageBox> box = new QMessageBox(
        ToQtIcon(request.icon), caption, ToQString(request.text), QMessageBox::NoButton, owner);
    box->setTextFormat(Qt::PlainText);
    if (request.buttons == MessageBoxButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        // Without a Cancel button the close box and Esc answer No.
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    MakeRoomForCaption(*box, caption);
    CHeldKeyFilter heldKeys; // outlives the box's run, which ends before it
    heldKeys.Watch(*box);
    const int answer = box->exec();
    delete box.data();
    if (request.buttons == MessageBoxButtons::YesNo) {
        return answer == QMessageBox::Yes ? MessageBoxResult::Yes : MessageBoxResult::No;
    }
    return MessageBoxResult::Ok;
}
