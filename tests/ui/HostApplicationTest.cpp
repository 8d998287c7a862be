// A host that is itself a Qt program: the module uses the host's application
// object and makes none of its own.

#include "platform/Application.h"
#include "platform/DialogBase.h"
#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

QApplication* g_hostApplication = nullptr;

TEST(HostApplicationTest, TheHostsApplicationIsKept) {
    ASSERT_NE(g_hostApplication, nullptr);
    EXPECT_EQ(EnsureApplication(), g_hostApplication);
    EXPECT_EQ(QCoreApplication::instance(), g_hostApplication);
    // And the module's windows live in it.
    CDialogBase window(IDD_LOGIN);
    ASSERT_TRUE(window.Create());
    EXPECT_EQ(window.thread(), g_hostApplication->thread());
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QApplication host(argc, argv);
    g_hostApplication = &host;
    return RUN_ALL_TESTS();
}
