// The configuration windows' base: the background is composed off screen,
// with the window's hooks, before it reaches the screen.

#include "UiTest.h"

#include "res/DialogTemplates.h"
#include "ui/controls/BasicDialog.h"

#include <QPainter>

#include <span>
#include <string>
#include <vector>

namespace {

// Gives the remaining overrides empty bodies and leaves the drawing hooks alone, so it shows the
// base's own background.
class CPlainConfig : public CBasicDialog {
public:
    CPlainConfig() : CBasicDialog(IDD_CONFIG_Q7) {}
    void DeliverReply(std::span<const uint8_t>) override {}
    void GetTransmitBlock(std::span<uint8_t>, int&) override {}
    void GetPasswordChange(PasswordChange*) override {}
};

class CDrawingConfig : public CPlainConfig {
public:
    std::vector<std::string> calls;
    QRect drawnClient;

protected:
    // The two painters must be on different devices: window paints the widget itself, offscreen
    // the picture composed beforehand. The red block covers x 300 to 339 and y 20 to 49, and
    // reaches the screen only if the base copies that picture afterwards.
    void DrawBackground(QPainter& window, QPainter& offscreen, const QRect& client) override {
        calls.push_back("draw");
        drawnClient = client;
        EXPECT_NE(window.device(), offscreen.device());
        EXPECT_EQ(window.device(), this);
        offscreen.fillRect(QRect(300, 20, 40, 30), Qt::red);
    }
    void AfterBackground(QPainter& offscreen) override {
        calls.push_back("after");
        EXPECT_TRUE(offscreen.isActive());
    }
};

class BasicDialogTest : public CUiTest {};

TEST_F(BasicDialogTest, HooksDrawOnTheComposedBackgroundInOrder) {
    CDrawingConfig window;
    ASSERT_TRUE(window.Create());
    const QImage image = window.grab().toImage();
    // More than one paint may happen during a grab, so only the first pair of calls is checked.
    ASSERT_GE(window.calls.size(), 2u);
    EXPECT_EQ(window.calls[0], "draw");
    EXPECT_EQ(window.calls[1], "after");
    EXPECT_EQ(window.drawnClient, window.rect());
    // x = 310 lies inside the red block and x = 290 just left of it, where the face colour must
    // remain.
    EXPECT_EQ(QColor(image.pixel(310, 30)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(290, 30)), window.palette().color(QPalette::Window));
    EXPECT_TRUE(image.save(ScreenshotPath("basic-dialog-background")));
}

TEST_F(BasicDialogTest, WithoutHooksTheBackgroundIsTheFaceColour) {
    CPlainConfig window;
    ASSERT_TRUE(window.Create());
    const QImage image = window.grab().toImage();
    const QColor face = window.palette().color(QPalette::Window);
    // The first point is one that CDrawingConfig paints red, so here it proves that nothing is
    // drawn without the hook.
    for (const QPoint point : {QPoint(300, 30), QPoint(600, 200), QPoint(250, 300)}) {
        EXPECT_EQ(QColor(image.pixel(point)), face) << point.x() << "," << point.y();
    }
}

} // namespace
