#pragma once
// Shared by the window tests: the module's application object, a recorder
// so that no box ever waits for a person, screenshots under the build
// folder, and small templates of our own.

#include "platform/Application.h"
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"
#include "util/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <string>

// The application object must exist before the recorder is installed: its
// first set-up installs the real boxes.
struct CApplicationInstance {
    CApplicationInstance() { EnsureApplication(); }
};

class CUiTest : public ::testing::Test {
protected:
    CApplicationInstance m_application;
    CMessageBoxRecorder m_boxes;
};

inline QString ScreenshotPath(const std::string& name) {
    const QString folder = QStringLiteral(CORVIAN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png");
}

inline void ProcessPostedEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A small window with a control of each kind, OK as the default button and
// Cancel.
enum : int {
    IDC_TEST_EDIT = 1001,
    IDC_TEST_CHECK = 1002,
    IDC_TEST_COMBO = 1003,
    IDC_TEST_LIST = 1004,
    IDC_TEST_TREE = 1005,
    IDC_TEST_IP = 1006,
    IDC_TEST_LABEL = 1007,
    IDC_TEST_BUTTON = 1008,
    IDC_TEST_DROPDOWN = 1009,
};

inline constexpr std::array kTestControls{
    DialogControl{IDC_TEST_EDIT,
                  ControlKind::Edit,
                  "",
                  {10, 10, 100, 12},
                  ControlStyle::kBorder | ControlStyle::kTabStop},
    DialogControl{
        IDC_TEST_CHECK, ControlKind::CheckBox, "Enable", {10, 28, 60, 10}, ControlStyle::kTabStop},
    DialogControl{IDC_TEST_DROPDOWN,
                  ControlKind::DropDownList,
                  "",
                  {120, 10, 60, 60},
                  ControlStyle::kTabStop},
    DialogControl{
        IDC_TEST_COMBO, ControlKind::ComboBox, "", {120, 28, 60, 60}, ControlStyle::kTabStop},
    DialogControl{IDC_TEST_LIST,
                  ControlKind::ListView,
                  "",
                  {10, 44, 170, 60},
                  ControlStyle::kReport | ControlStyle::kSingleSelection |
                      ControlStyle::kShowSelectionAlways | ControlStyle::kBorder |
                      ControlStyle::kTabStop},
    DialogControl{IDC_TEST_TREE,
                  ControlKind::TreeView,
                  "",
                  {190, 10, 60, 94},
                  ControlStyle::kBorder | ControlStyle::kTabStop},
    DialogControl{
        IDC_TEST_IP, ControlKind::IpAddress, "", {10, 110, 100, 12}, ControlStyle::kTabStop},
    DialogControl{IDC_TEST_LABEL, ControlKind::Label, "Name", {120, 112, 40, 8}},
    DialogControl{IDC_TEST_BUTTON,
                  ControlKind::PushButton,
                  "Read",
                  {10, 130, 50, 14},
                  ControlStyle::kTabStop},
    DialogControl{IDOK,
                  ControlKind::PushButton,
                  "OK",
                  {140, 130, 50, 14},
                  ControlStyle::kDefault | ControlStyle::kTabStop},
    DialogControl{
        IDCANCEL, ControlKind::PushButton, "Cancel", {200, 130, 50, 14}, ControlStyle::kTabStop},
};

inline constexpr DialogTemplate kTestTemplate{
    9001, "Test", 260, 150, "MS Sans Serif", 8, DialogStyle::Popup, kTestControls};
