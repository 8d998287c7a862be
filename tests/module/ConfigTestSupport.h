#pragma once
// Shared by the tests of the configuration windows and their pages: a stand-in
// for the search window that keeps every message posted to it, page replies
// as a controller builds them, and the controls of a page by ID.

#include "config/EthernetParams.h"
#include "platform/Application.h"
#include "platform/DialogBase.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The application object exists before any widget member of a fixture.
struct CApplicationFirst {
    CApplicationFirst() { EnsureApplication(); }
};

// Keeps the messages that reach it, with the int their second parameter
// pointed at on arrival.
class CSearchWindowStandIn : public CDialogBase {
public:
    CSearchWindowStandIn() : CDialogBase(IDD_LOGIN) {}

    struct Arrival {
        unsigned message;
        uintptr_t first;
        intptr_t second;
        int pointedAt;
    };
    std::vector<Arrival> m_arrivals;

    size_t CountOf(unsigned message) const {
        size_t count = 0;
        for (const Arrival& arrival : m_arrivals)
            count += arrival.message == message ? 1 : 0;
        return count;
    }

protected:
    intptr_t OnMessage(unsigned message, uintptr_t first, intptr_t second,
                       CMessagePayload* payload) override {
        if (message != UM_TRANSMIT && message != UM_LOGOUT_RESET && message != UM_SET_PASSWORD)
            return CDialogBase::OnMessage(message, first, second, payload);
        const int pointedAt =
            message == UM_SET_PASSWORD ? 0 : *reinterpret_cast<const int*>(second);
        m_arrivals.push_back({message, first, second, pointedAt});
        return 0;
    }
};

// Page data answering a read: echo byte, 0D, 0, count, the command word,
// 80 00, the block and its ParamBlockCrc (low byte first).
inline std::vector<uint8_t> ReadReply(std::span<const uint8_t> block, bool rightChecksum = true) {
    std::vector<uint8_t> reply(kPageHeaderSize + block.size() + 2, 0);
    const uint8_t header[] = {0x01, 0x0D, 0x00, static_cast<uint8_t>(block.size() + 6),
                              0x00, 0x21, 0x80, 0x00};
    std::copy(std::begin(header), std::end(header), reply.begin());
    std::copy(block.begin(), block.end(), reply.begin() + kPageHeaderSize);
    uint16_t crc = ParamBlockCrc(block);
    if (!rightChecksum)
        crc ^= 0x5A5A;
    reply[kPageHeaderSize + block.size()] = static_cast<uint8_t>(crc);
    reply[kPageHeaderSize + block.size() + 1] = static_cast<uint8_t>(crc >> 8);
    return reply;
}

inline std::vector<uint8_t> WriteAcknowledgement() {
    return {0x01, 0x0D, 0x00, 0x04, 0x00, 0x20, 0x80, 0x00};
}

inline void HandlePostedMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Empties a line edit as a user can: all selected with Ctrl+A, then Delete.
inline void EmptyWithDelete(QWidget* field) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
}

// Types an address into an IP address field with real keys, number by
// number: each number's text is selected and replaced; an empty part of
// the dotted text leaves that number blank.
inline void TypeAddressKeys(QWidget* addressField, const std::string& dotted) {
    const QList<QLineEdit*> parts = addressField->findChildren<QLineEdit*>();
    ASSERT_EQ(parts.size(), 4);
    size_t from = 0;
    for (QLineEdit* part : parts) {
        const size_t dot = dotted.find('.', from);
        const std::string number = dotted.substr(from, dot == std::string::npos ? dot : dot - from);
        from = dot == std::string::npos ? dotted.size() : dot + 1;
        QTest::mouseClick(part, Qt::LeftButton);
        EmptyWithDelete(part);
        QTest::keyClicks(part, QString::fromStdString(number));
    }
}

// Pastes text over a field's whole text through its own context menu, as a
// user does: select all, right click, Paste. False when the menu had no
// enabled Paste.
inline bool PasteWithMenu(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(text);
    bool pasted = false;
    QTimer::singleShot(0, [&pasted] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->isEnabled() && action->text().startsWith(QStringLiteral("&Paste"))) {
                action->trigger();
                pasted = true;
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                            field->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(field, &event);
    HandlePostedMessages();
    return pasted;
}
