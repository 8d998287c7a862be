#pragma once
// The base of the configuration windows: the three operations through which
// the search window reaches whichever configuration window is open, and a
// background composed off screen before it reaches the screen, with two
// hooks for windows that want to draw on it.

#include "platform/DialogBase.h"
#include "ui/controls/PasswordChange.h"

#include <cstdint>
#include <span>

class QPainter;

class CBasicDialog : public CDialogBase {
public:
    using CDialogBase::CDialogBase;

    // A reply from the device, for the window's Ethernet page.
    virtual void DeliverReply(std::span<const uint8_t> reply) = 0;
    // The page request to send, copied into the buffer with its length; the
    // length stays as it was when there is nothing to send.
    virtual void GetTransmitBlock(std::span<uint8_t> buffer, int& length) = 0;
    // The change of user name and password from the password page; nullptr
    // changes nothing.
    virtual void GetPasswordChange(PasswordChange* change) = 0;
    // The page request that was sent got no usable answer: the window tells
    // its Ethernet page, which says so.
    virtual void DeliverPageError() {}

protected:
    // After the composed background has been copied to the window.
    virtual void AfterBackground(QPainter& offscreen);
    // May draw a background of its own on the off-screen surface, which
    // already holds the dialog's face colour.
    virtual void DrawBackground(QPainter& window, QPainter& offscreen, const QRect& client);

    void paintEvent(QPaintEvent* event) override;
};
