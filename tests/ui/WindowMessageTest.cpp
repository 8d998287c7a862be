// Posted messages: in order, from any thread, on the window's thread, inside
// a nested modal run, with their payloads freed after handling.

#include "UiTest.h"

#include "platform/DialogBase.h"
#include "platform/WindowMessages.h"

#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The numbers are pinned at compile time: the eight UM_ values run without a gap from 0x591 to
// 0x598, so inserting or moving one stops the build here.
static_assert(WM_USER == 0x400);
static_assert(UM_RECV_DATA == 0x591);
static_assert(UM_NOP == 0x592);
static_assert(UM_LOGIN == 0x593);
static_assert(UM_SET_PASSWORD == 0x594);
static_assert(UM_TRANSMIT == 0x595);
static_assert(UM_PAGE_REPLY == 0x596);
static_assert(UM_PAGE_ERROR == 0x597);
static_assert(UM_LOGOUT_RESET == 0x598);

// One handled message, copied out as plain values so that a test can still look at it after the
// payload is gone.
struct Received {
    unsigned message;
    uintptr_t first;
    intptr_t second;
    bool onWindowThread;
    int payload; // -1 without one
};

// Counts its own destruction, so a test sees when a message let it go.
struct Tracked {
    Tracked(int initial, std::atomic<int>* counter) : value(initial), freed(counter) {}
    // Moving takes the counter along and leaves null behind, so the emptied source does not count
    // when it is destroyed. A payload built from a temporary therefore adds one in all, however
    // often it is moved on the way. Declaring this constructor also rules out copies, which would
    // count twice.
    Tracked(Tracked&& other) noexcept
        : value(other.value), freed(std::exchange(other.freed, nullptr)) {}
    ~Tracked() {
        if (freed != nullptr) {
            ++*freed;
        }
    }
    int value;
    // Not owned. The tests declare the counter before the window, so it outlives messages still
    // queued when the window is destroyed.
    std::atomic<int>* freed;
};

// Logs each message, then runs the test's hook, then hands the message to the base class. The hook
// thus sees the record already stored and the payload still alive.
class CRecordingWindow : public CDialogBase {
public:
    CRecordingWindow() : CDialogBase(kTestTemplate) {}

    std::vector<Received> received;
    std::function<void(unsigned)> onMessage;
    std::function<void()> whileRunning;

protected:
    bool OnInitDialog() override {
        if (whileRunning) {
            // A zero timer fires only once an event loop runs, so the hook starts inside the modal
            // run and not during set-up. With this window as its context it is dropped if the
            // window is destroyed first.
            QTimer::singleShot(0, this, whileRunning);
        }
        return CDialogBase::OnInitDialog();
    }
    intptr_t OnMessage(unsigned message, uintptr_t first, intptr_t second,
                       CMessagePayload* payload) override {
        const Tracked* tracked = PayloadAs<Tracked>(payload);
        received.push_back({message, first, second, QThread::currentThread() == thread(),
                            tracked != nullptr ? tracked->value : -1});
        if (onMessage) {
            onMessage(message);
        }
        return CDialogBase::OnMessage(message, first, second, payload);
    }
};

class WindowMessageTest : public CUiTest {};

// The two senders may interleave in any way, so only the order within each sender is checked, with
// one counter for each.
TEST_F(WindowMessageTest, ArriveInOrderFromTheUiAndAnotherThread) {
    CRecordingWindow window;
    ASSERT_TRUE(window.Create());
    constexpr int kEach = 500;
    std::thread sender([&] {
        for (int i = 0; i < kEach; ++i) {
            window.PostMessage(UM_RECV_DATA, 0, i);
        }
    });
    for (int i = 0; i < kEach; ++i) {
        window.PostMessage(UM_TRANSMIT, 0, i);
    }
    sender.join();
    // Joining a thread runs no event loop, so nothing can have been handled yet on this thread.
    EXPECT_TRUE(window.received.empty()) << "posted, not sent";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.received.size() == size_t{2} * kEach; }, 5000));
    intptr_t nextFromThread = 0;
    intptr_t nextFromUi = 0;
    for (const Received& message : window.received) {
        EXPECT_TRUE(message.onWindowThread);
        if (message.message == UM_RECV_DATA) {
            EXPECT_EQ(message.second, nextFromThread++);
        } else {
            ASSERT_EQ(message.message, UM_TRANSMIT);
            EXPECT_EQ(message.second, nextFromUi++);
        }
    }
    EXPECT_EQ(nextFromThread, kEach);
    EXPECT_EQ(nextFromUi, kEach);
}

TEST_F(WindowMessageTest, ParametersTravelWhole) {
    CRecordingWindow window;
    ASSERT_TRUE(window.Create());
    // Static, so the address sent as a number stays valid whenever the message is handled.
    static int answer = 2;
    window.PostMessage(UM_LOGIN, 0, reinterpret_cast<intptr_t>(&answer));
    window.PostMessage(UM_PAGE_REPLY, 13, 0x0021);
    // The extreme values show any narrowing on the way: cut to 32 bits, a 64-bit INTPTR_MIN would
    // arrive as 0.
    window.PostMessage(UM_NOP, UINTPTR_MAX, INTPTR_MIN);
    ProcessPostedEvents();
    ASSERT_EQ(window.received.size(), 3u);
    EXPECT_EQ(*reinterpret_cast<int*>(window.received[0].second), 2);
    EXPECT_EQ(window.received[1].first, 13u);
    EXPECT_EQ(window.received[1].second, 0x0021);
    EXPECT_EQ(window.received[2].first, UINTPTR_MAX);
    EXPECT_EQ(window.received[2].second, INTPTR_MIN);
}

TEST_F(WindowMessageTest, PayloadIsHandedOverAndFreedAfterHandling) {
    std::atomic<int> freed = 0;
    CRecordingWindow window;
    ASSERT_TRUE(window.Create());
    window.onMessage = [&](unsigned) { EXPECT_EQ(freed.load(), 0) << "freed before handling"; };
    std::thread sender(
        [&] { window.PostMessage(UM_RECV_DATA, 0, 0, MakePayload(Tracked(1026, &freed))); });
    sender.join();
    // The sending thread has ended, yet the queued message still holds its payload.
    EXPECT_EQ(freed.load(), 0);
    ProcessPostedEvents();
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].payload, 1026);
    EXPECT_EQ(freed.load(), 1);
}

TEST_F(WindowMessageTest, MessagesOfAGoneWindowAreDroppedWithTheirPayloads) {
    std::atomic<int> freed = 0;
    CRecordingWindow window;
    // No window yet: refused, payload freed at once.
    EXPECT_FALSE(window.PostMessage(UM_NOP, 0, 0, MakePayload(Tracked(1, &freed))));
    EXPECT_EQ(freed.load(), 1);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(window.PostMessage(UM_NOP, 0, 0, MakePayload(Tracked(2, &freed))));
    // The same object gets a second window below; what was queued for the first must be freed
    // without reaching the second.
    window.DestroyWindow();
    ASSERT_TRUE(window.Create());
    ProcessPostedEvents();
    EXPECT_TRUE(window.received.empty()) << "posted to the window before, not to this one";
    EXPECT_EQ(freed.load(), 2);
    // An object deleted with messages queued frees them too.
    auto* doomed = new CRecordingWindow;
    ASSERT_TRUE(doomed->Create());
    doomed->PostMessage(UM_NOP, 0, 0, MakePayload(Tracked(3, &freed)));
    delete doomed;
    EXPECT_EQ(freed.load(), 3);
}

TEST_F(WindowMessageTest, PostedDuringANestedModalRunIsHandledInsideIt) {
    // The search window keeps handling its messages while a configuration
    // window runs modally inside one of its handlers.
    CRecordingWindow outer;
    ASSERT_TRUE(outer.Create());
    CRecordingWindow modal;
    bool handledWhileModal = false;
    outer.onMessage = [&](unsigned message) {
        if (message == UM_LOGOUT_RESET) {
            // Visibility is read before EndDialog, which closes the window.
            handledWhileModal = modal.isVisible();
            modal.EndDialog(77);
        }
    };
    modal.whileRunning = [&] {
        // Posted from another thread while the modal loop runs. Only the handling of this message
        // ends that run, so if the loop held it back, DoModal would not return.
        std::thread([&] { outer.PostMessage(UM_LOGOUT_RESET, 0, 1); }).join();
    };
    EXPECT_EQ(modal.DoModal(), 77);
    EXPECT_TRUE(handledWhileModal);
    ASSERT_EQ(outer.received.size(), 1u);
    EXPECT_EQ(outer.received[0].message, UM_LOGOUT_RESET);
}

TEST_F(WindowMessageTest, SentMessageIsHandledAtOnce) {
    CRecordingWindow window;
    ASSERT_TRUE(window.Create());
    window.SendMessage(UM_NOP, 4, 5);
    // No events are processed in between, so the record can only come from a direct call.
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].first, 4u);
}

} // namespace
