// The boxes a slow or silent controller brings up, as the real Qt boxes
// draw them: each text from the string table, one picture each under
// build/screenshots/ to look at.

#include "ConfigTestSupport.h"
#include "platform/QtMessageBox.h"
#include "res/StringTable.h"
#include "util/TextUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

namespace {

struct Box {
    const char* picture;
    std::string text;
    MessageBoxIcon icon;
    MessageBoxButtons buttons;
};

std::string Text(unsigned id) {
    const char* text = LoadBuiltinString(id);
    return text ? text : "";
}

TEST(ExchangeBoxes, EachIsShownWholeByTheRealBox) {
    EnsureApplication();
    const Box boxes[] = {
        {"box-login-under-way", FormatWithText(Text(IDS_LOGIN_UNDER_WAY), "PLC-0001 (198.18.1.1)"),
         MessageBoxIcon::Information, MessageBoxButtons::Ok},
        {"box-login-no-answer", FormatWithText(Text(IDS_LOGIN_NO_ANSWER), "PLC-0001 (198.18.1.1)"),
         MessageBoxIcon::Error, MessageBoxButtons::Ok},
        {"box-password-no-answer", FormatWithText(Text(IDS_PASSWORD_NO_ANSWER), "operator"),
         MessageBoxIcon::Error, MessageBoxButtons::Ok},
        {"box-password-late",
         FormatWithText(FormatWithText(Text(IDS_PASSWORD_LATE_RESULT), "operator"),
                        "Save Param Success"),
         MessageBoxIcon::None, MessageBoxButtons::Ok},
        {"box-write-in-doubt", Text(IDS_WRITE_IN_DOUBT), MessageBoxIcon::Question,
         MessageBoxButtons::YesNo},
        {"box-write-cancelled", Text(IDS_WRITE_CANCELLED_BY_ANSWER), MessageBoxIcon::Error,
         MessageBoxButtons::Ok},
        {"box-read-back-differs",
         FormatWithText(Text(IDS_READBACK_DIFFERS), "Web Port, TCP Server Port"),
         MessageBoxIcon::Error, MessageBoxButtons::Ok},
    };
    const QString folder = QStringLiteral(CORVIAN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.picture);
        ASSERT_FALSE(box.text.empty());
        QString shown;
        bool saved = false;
        QTimer::singleShot(0, [&] {
            auto* real = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(real, nullptr);
            shown = real->text();
            saved = real->grab().save(folder + "/" + box.picture + ".png");
            real->buttons().front()->click();
        });
        ShowQtMessageBox({box.text, "ERR", box.icon, box.buttons});
        EXPECT_EQ(shown, QString::fromStdString(box.text));
        EXPECT_TRUE(saved);
    }
}

} // namespace
