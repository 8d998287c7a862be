// Message boxes: one service; the windowed module shows real Qt boxes, and
// tests keep and answer every box at once.

#include "UiTest.h"

#include "platform/DialogBase.h"
#include "platform/QtMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

namespace {

// Requests made under this fixture land in the recorder m_boxes, which answers at once, so no
// window opens and the calls return without an event loop. The tests below it use QtMessageBoxTest
// instead, where real boxes open and a queued timer clicks them from inside their modal loop. Both
// ways must give the same kinds of answer to a MessageBoxRequest, and the last test checks the
// application object that real boxes need.
class MessageBoxTest : public CUiTest {};

TEST_F(MessageBoxTest, RecorderKeepsEveryBoxAndAnswersAtOnce) {
    // One request with a single button and one with a choice, each asked twice, to show that the
    // configured answer only matters where the box offers it.
    MessageBoxRequest error{"MAC ERROR!", "ERR", MessageBoxIcon::Error, MessageBoxButtons::Ok};
    MessageBoxRequest question{"Do you want to reboot the system ?", "Info", MessageBoxIcon::None,
                               MessageBoxButtons::YesNo};
    EXPECT_EQ(ShowMessageBox(error), MessageBoxResult::Ok);
    // Nothing has been configured yet, so No is the recorder's default for a Yes/No box.
    EXPECT_EQ(ShowMessageBox(question), MessageBoxResult::No);
    m_boxes.SetAnswer(MessageBoxResult::Yes);
    EXPECT_EQ(ShowMessageBox(question), MessageBoxResult::Yes);
    EXPECT_EQ(ShowMessageBox(error), MessageBoxResult::Ok) << "an OK box only answers OK";
    const auto requests = m_boxes.Requests();
    // Asserted, not expected, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].text, "MAC ERROR!");
    EXPECT_EQ(requests[0].caption, "ERR");
    EXPECT_EQ(requests[0].icon, MessageBoxIcon::Error);
    EXPECT_EQ(requests[1].buttons, MessageBoxButtons::YesNo);
    m_boxes.Clear();
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// The most recently made recorder receives the boxes, and its destructor hands them back to the
// one before. The inner block exists to end that lifetime early.
TEST_F(MessageBoxTest, RecordersNestAndRestoreTheBoxesBefore) {
    {
        CMessageBoxRecorder inner(MessageBoxResult::Yes);
        EXPECT_EQ(ShowMessageBox({"inner", "", MessageBoxIcon::Question, MessageBoxButtons::YesNo}),
                  MessageBoxResult::Yes);
        EXPECT_EQ(inner.Count(), 1u);
    }
    ShowMessageBox({"outer", "", MessageBoxIcon::None, MessageBoxButtons::Ok});
    // Exactly one: the box shown while inner was alive must not have reached the outer recorder as
    // well.
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Requests()[0].text, "outer");
}

TEST_F(MessageBoxTest, WindowsBoxIsOwnedByTheWindow) {
    CDialogBase window(kTestTemplate);
    window.MessageBox("Comm ERROR!", "ERR", MessageBoxIcon::Error);
    ASSERT_EQ(m_boxes.Count(), 1u);
    // The window's own MessageBox call has no owner argument, so the owner recorded must have been
    // filled in from the window itself.
    EXPECT_EQ(m_boxes.Requests()[0].owner, static_cast<const QWidget*>(&window));
}

// The real box, answered by a click while its modal loop runs.
class QtMessageBoxTest : public ::testing::Test {
protected:
    // Not derived from CUiTest, so no recorder stands in the way; only the application object is
    // needed.
    QtMessageBoxTest() { EnsureApplication(); }

    // What the box showed while it was up.
    struct Shown {
        QString text;
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        QWidget* parent = nullptr;
    };
};

// Each row opens one real box and checks both directions: what the request put on screen and what
// the clicked button returned.
TEST_F(QtMessageBoxTest, ShowsTheRequestAndReturnsTheAnswer) {
    struct Case {
        MessageBoxRequest request;
        // Must be a button that the row's request really shows, since it is looked up in the box
        // and clicked.
        QMessageBox::StandardButton click = QMessageBox::NoButton;
        MessageBoxResult result = MessageBoxResult::Ok;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
    };
    const Case cases[] = {
        {{"校验错误!", "ERR", MessageBoxIcon::Error, MessageBoxButtons::Ok},
         QMessageBox::Ok,
         MessageBoxResult::Ok,
         QMessageBox::Critical,
         1},
        {{"Do you want to reboot the system ?", "Info", MessageBoxIcon::None,
          MessageBoxButtons::YesNo},
         QMessageBox::No,
         MessageBoxResult::No,
         QMessageBox::NoIcon,
         2},
        {{"Reboot?", "Info", MessageBoxIcon::Question, MessageBoxButtons::YesNo},
         QMessageBox::Yes,
         MessageBoxResult::Yes,
         QMessageBox::Question,
         2},
        {{"OK", "", MessageBoxIcon::Information, MessageBoxButtons::Ok},
         QMessageBox::Ok,
         MessageBoxResult::Ok,
         QMessageBox::Information,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.text);
        Shown shown;
        // Queued before the box opens, because ShowQtMessageBox does not return until the box is
        // answered. The timer fires once the modal loop runs, when the box is the active modal
        // widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Copied while the box is up, as the click on the next line ends the loop and the box
            // with it.
            shown = {box->text(), box->windowTitle(), box->icon(),
                     static_cast<int>(box->buttons().size()), box->parentWidget()};
            box->button(c.click)->click();
        });
        EXPECT_EQ(ShowQtMessageBox(c.request), c.result);
        // The text is expected to be decoded from the local 8-bit encoding and the caption from
        // UTF-8, so the two conversions differ here on purpose of the comparison.
        EXPECT_EQ(shown.text, QString::fromLocal8Bit(c.request.text.c_str()));
        // An empty caption is replaced by the application's name, which the last row checks.
        const QString caption = c.request.caption.empty()
                                    ? QApplication::applicationName()
                                    : QString::fromStdString(c.request.caption);
        EXPECT_EQ(shown.caption, caption);
        EXPECT_FALSE(shown.caption.isEmpty());
        EXPECT_EQ(shown.icon, c.icon);
        EXPECT_EQ(shown.buttons, c.buttons);
    }
}

TEST_F(QtMessageBoxTest, TheModuleShowsRealBoxesOverTheirWindow) {
    // No recorder: the application's set-up put the Qt boxes in place.
    CDialogBase window(kTestTemplate);
    // Filled in by the timer while the modal loop runs, then compared after the call has returned.
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        parent = box->parentWidget();
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(window.MessageBox("Reboot?", "Info", MessageBoxIcon::None, MessageBoxButtons::YesNo),
              MessageBoxResult::Yes);
    EXPECT_EQ(parent, &window);
}

// A window may go while its box waits (a posted message deletes it); the
// box goes with it and the question counts as answered No.
TEST_F(QtMessageBoxTest, AnOwnerDeletedWhileItsBoxIsUpTakesTheBox) {
    auto* owner = new CDialogBase(kTestTemplate);
    QTimer::singleShot(0, [&] {
        ASSERT_NE(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()), nullptr);
        // Runs inside the box's modal loop, so the owner and its box disappear while
        // ShowQtMessageBox is still waiting. The owner is on the heap for this reason and is not
        // deleted again below.
        delete owner;
    });
    const MessageBoxRequest request{"Reboot?", "Info", MessageBoxIcon::None,
                                    MessageBoxButtons::YesNo, static_cast<QWidget*>(owner)};
    EXPECT_EQ(ShowQtMessageBox(request), MessageBoxResult::No);
    // No modal widget may be left behind, or later windows would stay blocked.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A box asked for without a caption gets the application's name, the one
// every other box names.
TEST_F(MessageBoxTest, ABoxWithoutACaptionNamesTheApplication) {
    SetDefaultMessageBoxCaption("libCorvian");
    ShowMessageBox(
        {"Given value is out of range.\n", "", MessageBoxIcon::Error, MessageBoxButtons::Ok});
    ShowMessageBox({"Comm ERROR!", "ERR", MessageBoxIcon::Error, MessageBoxButtons::Ok});
    SetDefaultMessageBoxCaption("");
    ASSERT_EQ(m_boxes.Count(), 2u);
    EXPECT_EQ(m_boxes.Requests()[0].caption, "libCorvian");
    EXPECT_EQ(m_boxes.Requests()[1].caption, "ERR") << "a caption given stays";
}

// A short text made a box too narrow for its caption, which the title bar
// then cut to "..": the box is as wide as its caption needs.
TEST_F(QtMessageBoxTest, ABoxIsWideEnoughForItsCaption) {
    const std::string captions[] = {"libCorvian", "ERR", "A rather longer caption of a box"};
    for (const std::string& caption : captions) {
        SCOPED_TRACE(caption);
        int width = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            width = box->width();
            box->button(QMessageBox::Ok)->click();
        });
        ShowQtMessageBox({"OK", caption, MessageBoxIcon::None, MessageBoxButtons::Ok});
        const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
        // The caption, and room for the window menu and the close box.
        EXPECT_GE(width, metrics.horizontalAdvance(QString::fromStdString(caption)) + 100);
    }
}

// The boxes a user meets, each as a picture under the build folder.
TEST_F(QtMessageBoxTest, Screenshots) {
    struct Box {
        const char* name = "";
        MessageBoxRequest request;
    };
    const Box boxes[] = {
        {"box-ok", {"OK", "libCorvian", MessageBoxIcon::None, MessageBoxButtons::Ok}},
        {"box-refusal",
         {"The field \"Keep Alive\" takes a whole number from 5 to 60, but it holds \"0\". "
          "Nothing was sent.",
          "ERR", MessageBoxIcon::Error, MessageBoxButtons::Ok}},
        {"box-not-read",
         {"The values shown were not read from the controller. Do you want to write them all the "
          "same?",
          "Info", MessageBoxIcon::Question, MessageBoxButtons::YesNo}},
        {"box-reboot",
         {"Do you want to reboot the system ?", "Info", MessageBoxIcon::None,
          MessageBoxButtons::YesNo}},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        bool saved = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            saved = box->grab().save(ScreenshotPath(b.name));
            box->buttons().front()->click();
        });
        ShowQtMessageBox(b.request);
        EXPECT_TRUE(saved);
    }
}

// Qt allows only one application object per process, so repeated calls must return the existing
// one. It also has to be a QApplication, since widgets need more than a QCoreApplication.
TEST(ApplicationTest, OneApplicationIsMadeAndKept) {
    QCoreApplication* first = EnsureApplication();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(qobject_cast<QApplication*>(first), nullptr);
    EXPECT_EQ(EnsureApplication(), first);
    EXPECT_EQ(QCoreApplication::instance(), first);
}

} // namespace
