// The text progress bar: the percentage or its text centred in two colours,
// clipped at the boundary of the filled part, repainted only when the filled
// width changes.

#include "UiTest.h"

#include "platform/DialogBase.h"
#include "res/DialogTemplates.h"
#include "ui/controls/TextProgressCtrl.h"

#include <QEvent>
#include <QTest>

#include <climits>
#include <cstdlib>
#include <utility>

namespace {

class CPaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

bool Near(QRgb pixel, const QColor& colour, int tolerance = 40) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

class TextProgressCtrlTest : public CUiTest {
protected:
    TextProgressCtrlTest() {
        m_bar.resize(200, 20);
        m_bar.SetRange(0, 100);
        m_bar.SetPos(0);
        m_bar.installEventFilter(&m_counter);
        m_bar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_bar));
        ProcessPostedEvents();
        m_counter.paints = 0;
    }

    QImage Render() { return m_bar.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QColor Bar() const { return m_bar.palette().color(QPalette::Highlight); }
    QColor Background() const { return m_bar.palette().color(QPalette::Base); }

    // Pixels of the text's rows in [from, to): how many look like the colour.
    int CountInTextRows(const QImage& image, int from, int to, const QColor& colour) const {
        int count = 0;
        for (int y = 4; y < image.height() - 4; ++y) {
            for (int x = from; x < to; ++x) {
                count += Near(image.pixel(x, y), colour, 60);
            }
        }
        return count;
    }

    CTextProgressCtrl m_bar;
    CPaintCounter m_counter;
};

TEST_F(TextProgressCtrlTest, ShowsThePercentageAndReturnsThePreviousPosition) {
    EXPECT_EQ(m_bar.SetPos(29), 0);
    EXPECT_EQ(m_bar.GetShownText(), "29%");
    EXPECT_EQ(m_bar.SetPos(100), 29);
    EXPECT_EQ(m_bar.GetShownText(), "100%");
    // Every position of a 0-100 range shows itself, rounding never taking one off.
    for (int position = 0; position <= 100; ++position) {
        m_bar.SetPos(position);
        ASSERT_EQ(m_bar.GetShownText(), std::to_string(position) + "%");
    }
}

TEST_F(TextProgressCtrlTest, TwoColoursMeetAtTheBoundary) {
    m_bar.SetPos(29);
    const QImage image = Render();
    EXPECT_TRUE(image.save(ScreenshotPath("progress-29")));
    const int boundary = 58; // 29% of 200 pixels
    // Above the text, the fill ends exactly at the boundary.
    EXPECT_TRUE(Near(image.pixel(0, 1), Bar(), 0));
    EXPECT_TRUE(Near(image.pixel(boundary - 1, 1), Bar(), 0));
    EXPECT_TRUE(Near(image.pixel(boundary, 1), Background(), 0));
    EXPECT_TRUE(Near(image.pixel(199, 1), Background(), 0));

    // The centred text crosses the boundary at 50: on the bar it is drawn in
    // the background colour, on the rest in the bar colour.
    m_bar.SetPos(50);
    const QImage half = Render();
    EXPECT_TRUE(half.save(ScreenshotPath("progress-50")));
    const int textLeft = 80;
    const int textRight = 120;
    EXPECT_GT(CountInTextRows(half, textLeft, 100, Background()), 5) << "text on the bar";
    EXPECT_GT(CountInTextRows(half, 100, textRight, Bar()), 5) << "text on the rest";
    // Away from the text each side is its plain colour.
    EXPECT_EQ(CountInTextRows(half, 0, 40, Background()), 0);
    EXPECT_EQ(CountInTextRows(half, 160, 200, Bar()), 0);
}

TEST_F(TextProgressCtrlTest, HundredFillsTheWholeBar) {
    m_bar.SetPos(100);
    const QImage image = Render();
    EXPECT_TRUE(image.save(ScreenshotPath("progress-100")));
    for (int x = 0; x < image.width(); ++x) {
        ASSERT_TRUE(Near(image.pixel(x, 1), Bar(), 0)) << x;
    }
    EXPECT_GT(CountInTextRows(image, 0, 200, Background()), 5) << "the text shows";
}

// The template's border style draws a border around the bar, which fills
// only what lies inside it.
TEST_F(TextProgressCtrlTest, ABorderIsDrawnAroundTheBar) {
    m_bar.SetBorder(true);
    m_bar.SetPos(100);
    const QImage image = Render();
    EXPECT_TRUE(image.save(ScreenshotPath("progress-border")));
    const QRect inside = m_bar.contentsRect();
    ASSERT_GT(inside.left(), 0) << "the border takes room";
    ASSERT_LT(inside.right(), image.width() - 1);
    const int middle = image.height() / 2;
    EXPECT_FALSE(Near(image.pixel(0, middle), Bar(), 0)) << "the border, not the bar";
    EXPECT_FALSE(Near(image.pixel(image.width() - 1, middle), Bar(), 0));
    EXPECT_FALSE(Near(image.pixel(image.width() / 4, 0), Bar(), 0));
    EXPECT_TRUE(Near(image.pixel(inside.left(), inside.top() + 1), Bar(), 0));
    EXPECT_TRUE(Near(image.pixel(inside.right(), inside.top() + 1), Bar(), 0));
    EXPECT_EQ(m_bar.GetDrawnWidth(), inside.width()) << "the filled width is the inside's";

    m_bar.SetBorder(false);
    m_bar.SetPos(0);
    m_bar.SetPos(100);
    EXPECT_TRUE(Near(Render().pixel(0, middle), Bar(), 0)) << "no border: the bar reaches the edge";
}

TEST_F(TextProgressCtrlTest, RepaintsOnlyWhenTheFilledWidthChanges) {
    m_bar.SetRange(0, 1000);
    m_bar.SetPos(500); // 100 pixels
    EXPECT_EQ(m_counter.paints, 1) << "painted at once";
    m_bar.SetPos(502); // 100.4 pixels: the same width
    m_bar.SetPos(504);
    EXPECT_EQ(m_counter.paints, 1);
    EXPECT_EQ(m_bar.GetPos(), 504);
    m_bar.SetPos(505); // 101 pixels
    EXPECT_EQ(m_counter.paints, 2);
    EXPECT_EQ(m_bar.GetDrawnWidth(), 101);
}

TEST_F(TextProgressCtrlTest, WindowTextReplacesThePercentageUntilEmptied) {
    m_bar.SetPos(40);
    m_bar.SetControlText("Done");
    EXPECT_EQ(m_bar.GetShownText(), "Done");
    EXPECT_EQ(m_bar.GetControlText(), "Done");
    const QImage done = Render();
    EXPECT_TRUE(done.save(ScreenshotPath("progress-done")));
    m_bar.SetControlText("");
    EXPECT_EQ(m_bar.GetShownText(), "40%");
    const QImage percent = Render();
    EXPECT_NE(done, percent);

    // Through a window, by control ID, as the search window does it.
    CDialogBase window(IDD_NETWORK_SEARCH);
    window.UseControlClass<CTextProgressCtrl>(kClassTextProgress);
    ASSERT_TRUE(window.Create());
    auto* progress = window.GetControl<CTextProgressCtrl>(IDC_SEARCH_PROGRESS);
    ASSERT_NE(progress, nullptr);
    window.SetDlgItemText(IDC_SEARCH_PROGRESS, "Done");
    EXPECT_EQ(progress->GetShownText(), "Done");
    EXPECT_EQ(window.GetDlgItemText(IDC_SEARCH_PROGRESS), "Done");
}

TEST_F(TextProgressCtrlTest, ResizeForcesTheNextRepaint) {
    m_bar.SetPos(50);
    ASSERT_EQ(m_counter.paints, 1);
    m_bar.resize(300, 20);
    EXPECT_EQ(m_bar.GetDrawnWidth(), -1);
    ProcessPostedEvents();
    const int afterResize = m_counter.paints;
    m_bar.SetPos(50); // same position, new width: painted again
    EXPECT_EQ(m_counter.paints, afterResize + 1);
    EXPECT_EQ(m_bar.GetDrawnWidth(), 150);
    const QImage image = Render();
    EXPECT_TRUE(Near(image.pixel(149, 1), Bar(), 0));
    EXPECT_TRUE(Near(image.pixel(150, 1), Background(), 0));
}

// Positions so far outside the range that no int holds their width or
// percentage: the bar fills all or nothing, the text saturates.
TEST_F(TextProgressCtrlTest, PositionsFarOutsideTheRangeFillAllOrNothing) {
    m_bar.SetRange(0, 1);
    const struct {
        int position;
        const char* text;
        bool filled;
    } cases[] = {{INT_MAX, "2147483647%", true}, {INT_MIN, "-2147483648%", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        m_bar.SetPos(c.position);
        EXPECT_EQ(m_bar.GetShownText(), c.text);
        const QImage image = Render();
        const QColor expected = c.filled ? Bar() : Background();
        EXPECT_TRUE(Near(image.pixel(0, 1), expected, 0));
        EXPECT_TRUE(Near(image.pixel(199, 1), expected, 0));
    }
}

TEST_F(TextProgressCtrlTest, EmptyRangePaintsOnlyTheBackground) {
    for (const auto& [lower, upper] : {std::pair{50, 50}, std::pair{100, 0}}) {
        SCOPED_TRACE(lower);
        m_bar.SetRange(lower, upper);
        m_bar.SetPos(75);
        EXPECT_EQ(m_bar.GetShownText(), "");
        const QImage image = Render();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ASSERT_TRUE(Near(image.pixel(x, y), Background(), 0)) << x << "," << y;
            }
        }
    }
}

} // namespace
