// The dialog base: modal and modeless runs, the keys and the close box,
// initialisation and data exchange, controls by ID, timers.

#include "UiTest.h"

#include "platform/ComboBoxCtrl.h"
#include "platform/DialogBase.h"
#include "platform/IpAddressCtrl.h"
#include "platform/ListViewCtrl.h"
#include "platform/TreeViewCtrl.h"
#include "platform/WindowMessages.h"
#include "res/DialogTemplates.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Records what the base calls, and lets a test act while a modal run is on.
class CProbeDialog : public CDialogBase {
public:
    // Uses the test template unless a test names another. Controls that the other template lacks
    // are tolerated: OnInitDialog() checks for the drop-down before filling it.
    explicit CProbeDialog(const DialogTemplate& dialogTemplate = kTestTemplate)
        : CDialogBase(dialogTemplate) {}

    std::function<void()> whileRunning; // runs once the modal loop is going
    // When false, OnCancel() counts the request but doesn't pass it to the base, which is how a
    // window refuses to close.
    bool cancelEnds = true;
    int initCount = 0;
    // Starts true so that a false can only come from OnInitDialog() having run while the window
    // was hidden.
    bool visibleAtInit = true;
    int okCount = 0;
    int cancelCount = 0;
    int destroyCount = 0;
    // The direction of each DoDataExchange() call in order: false fills the controls, true takes
    // their values in.
    std::vector<bool> exchanges;
    std::vector<int> ticks;
    std::string name = "initial";
    int enabled = 1;
    int choice = 1;
    int number = 42;

protected:
    // The base call comes first and runs the loading exchange. The drop-down gets its entries
    // after it, so the value of choice had nothing to select at that point. The zero timer fires
    // only from an event loop, so whileRunning acts inside the modal run and not during
    // initialisation.
    bool OnInitDialog() override {
        ++initCount;
        visibleAtInit = isVisible();
        CDialogBase::OnInitDialog();
        if (auto* combo = GetControl<CComboBoxCtrl>(IDC_TEST_DROPDOWN)) {
            combo->AddString("TCP");
            combo->AddString("UDP");
        }
        if (whileRunning) {
            QTimer::singleShot(0, this, whileRunning);
        }
        return true;
    }
    // Both directions go through the same four calls, so each member stays tied to one control,
    // and save alone decides which side is written.
    void DoDataExchange(bool save) override {
        exchanges.push_back(save);
        ExchangeText(save, IDC_TEST_EDIT, name);
        ExchangeCheck(save, IDC_TEST_CHECK, enabled);
        ExchangeComboIndex(save, IDC_TEST_DROPDOWN, choice);
        ExchangeInt(save, IDC_TEST_COMBO, number);
    }
    // Counted before the base acts, since the base then takes the values in and ends the run.
    void OnOK() override {
        ++okCount;
        CDialogBase::OnOK();
    }
    // Reached by Esc, the close box and the Cancel button, unless a handler bound to IDCANCEL
    // takes its place.
    void OnCancel() override {
        ++cancelCount;
        if (cancelEnds) {
            CDialogBase::OnCancel();
        }
    }
    void OnTimer(int id) override { ticks.push_back(id); }
    void OnDestroy() override { ++destroyCount; }
};

class DialogBaseTest : public CUiTest {};

// Each key goes where the focus is at that moment, as a keyboard's would.
void TypeIntoFocus(const char* keys) {
    for (const char* key = keys; *key != '\0'; ++key) {
        // Asked again for every character, because a key may itself move the focus, as the address
        // field does after a third digit.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, *key);
    }
}

TEST_F(DialogBaseTest, DoModalReturnsTheEndResultAndDestroysTheWindow) {
    CProbeDialog dialog;
    dialog.whileRunning = [&] {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.isModal());
        dialog.EndDialog(1234);
    };
    // The value given to EndDialog() inside the loop comes back as the result of DoModal(). The
    // window is destroyed by then, once, so its controls can't be found any more, though the C++
    // object lives on.
    EXPECT_EQ(dialog.DoModal(), 1234);
    EXPECT_EQ(dialog.initCount, 1);
    EXPECT_FALSE(dialog.visibleAtInit);
    EXPECT_EQ(dialog.destroyCount, 1);
    EXPECT_FALSE(dialog.HasWindow());
    EXPECT_EQ(dialog.GetDlgItem(IDC_TEST_EDIT), nullptr);
    // The object may run again, with a fresh window and initialisation.
    dialog.whileRunning = [&] { dialog.EndDialog(7); };
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(dialog.initCount, 2);
}

TEST_F(DialogBaseTest, EndingDuringInitialisationNeverShowsTheWindow) {
    // Overrides the probe's initialisation without calling it, so no whileRunning is scheduled.
    // Only the EndDialog() call made before the loop starts can end this run, and its result must
    // not be lost.
    class CEndsAtInit : public CProbeDialog {
        bool OnInitDialog() override {
            EndDialog(IDCANCEL);
            return true;
        }
    } dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(DialogBaseTest, UnknownTemplateCannotBeBuilt) {
    // An ID without a template is accepted by the constructor. The failure shows on use: DoModal()
    // gives -1, Create() and PostMessage() give false.
    CDialogBase dialog(424242);
    EXPECT_EQ(dialog.GetTemplate(), nullptr);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create());
    EXPECT_FALSE(dialog.PostMessage(UM_NOP));
}

// Enter, Esc and the close box, each as a user gives it, end the run the
// platform's way: Enter through OnOK() (values taken in), Esc and the close
// box through OnCancel().
TEST_F(DialogBaseTest, KeysAndCloseBoxEndTheModalRun) {
    // act is the user's gesture, result what DoModal() must return, and ok and cancel how often
    // each handler must have run. Checking both counts catches a gesture that goes through both
    // ways.
    struct Case {
        const char* name;
        std::function<void(CProbeDialog&)> act;
        intptr_t result;
        int ok;
        int cancel;
    };
    const Case cases[] = {
        {"Enter in the edit field presses the default button",
         [](CProbeDialog& d) { QTest::keyClick(d.GetDlgItem(IDC_TEST_EDIT), Qt::Key_Return); },
         IDOK, 1, 0},
        {"Enter on the keypad",
         [](CProbeDialog& d) {
             QTest::keyClick(d.GetDlgItem(IDC_TEST_EDIT), Qt::Key_Enter, Qt::KeypadModifier);
         },
         IDOK, 1, 0},
        {"Enter on a focused button presses that button",
         [](CProbeDialog& d) {
             QWidget* cancel = d.GetDlgItem(IDCANCEL);
             // The focus matters here: Enter in the edit field would press the default button and
             // give IDOK, while on this button it must give IDCANCEL.
             cancel->setFocus();
             QTest::keyClick(cancel, Qt::Key_Return);
         },
         IDCANCEL, 0, 1},
        {"Esc",
         [](CProbeDialog& d) { QTest::keyClick(d.GetDlgItem(IDC_TEST_EDIT), Qt::Key_Escape); },
         IDCANCEL, 0, 1},
        {"close box", [](CProbeDialog& d) { d.close(); }, IDCANCEL, 0, 1},
        {"OK button",
         [](CProbeDialog& d) { QTest::mouseClick(d.GetDlgItem(IDOK), Qt::LeftButton); }, IDOK, 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CProbeDialog dialog;
        dialog.whileRunning = [&] {
            // Keys and focus work reliably only in an active window, so each gesture waits for
            // that.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            // Differs from the probe's "initial", so the value of name afterwards tells whether
            // the run took the controls in.
            static_cast<QLineEdit*>(dialog.GetDlgItem(IDC_TEST_EDIT))->setText("typed");
            c.act(dialog);
        };
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.okCount, c.ok);
        EXPECT_EQ(dialog.cancelCount, c.cancel);
        // Only OK takes the values in.
        EXPECT_EQ(dialog.name, c.ok ? "typed" : "initial");
    }
}

TEST_F(DialogBaseTest, WindowMayRefuseToCloseAndEndLater) {
    CProbeDialog dialog;
    // Esc and close() each arrive at OnCancel(), giving a count of 2, and neither hides the
    // window. EndDialog() doesn't ask OnCancel() and ends the run all the same.
    dialog.cancelEnds = false;
    dialog.whileRunning = [&] {
        QTest::keyClick(dialog.GetDlgItem(IDC_TEST_EDIT), Qt::Key_Escape);
        dialog.close();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.cancelCount, 2);
        dialog.EndDialog(5);
    };
    EXPECT_EQ(dialog.DoModal(), 5);
}

TEST_F(DialogBaseTest, DisabledDefaultButtonTakesEnterAndDoesNothing) {
    CProbeDialog dialog;
    dialog.whileRunning = [&] {
        // Enter still belongs to the default button when that is disabled. It must not fall
        // through to OnOK(), as it does in a window that has no default button.
        dialog.EnableDlgItem(IDOK, false);
        QTest::keyClick(dialog.GetDlgItem(IDC_TEST_EDIT), Qt::Key_Return);
        EXPECT_EQ(dialog.okCount, 0);
        EXPECT_TRUE(dialog.isVisible());
        dialog.EndDialog(9);
    };
    EXPECT_EQ(dialog.DoModal(), 9);
}

TEST_F(DialogBaseTest, WithoutADefaultButtonEnterIsOk) {
    // The search window has neither OK nor Cancel and still ends on Enter.
    CProbeDialog dialog(*FindDialogTemplate(IDD_NETWORK_SEARCH));
    // The key goes to the list, since this template has no button that would take it. The run must
    // still end with IDOK.
    dialog.whileRunning = [&] {
        QTest::keyClick(dialog.GetDlgItem(IDC_DEVICE_LIST), Qt::Key_Return);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

// A page inside a window takes Enter for its own default button ("Set into
// PLC") and leaves Esc to the window, which ends; the page never hides itself.
TEST_F(DialogBaseTest, PageTakesEnterAndLeavesEscToItsWindow) {
    CProbeDialog window(*FindDialogTemplate(IDD_CONFIG));
    // Declared after window, so it is destroyed first. Qt deletes the children a parent still has,
    // which must not happen to an object on the stack.
    CDialogBase page(IDD_SET_PASSWORD, &window);
    int setIntoPlc = 0;
    // Binding IDOK replaces the page's OnOK(), so Enter runs this handler and doesn't end the
    // page.
    page.BindCommand(IDOK, [&] { ++setIntoPlc; });
    window.whileRunning = [&] {
        ASSERT_TRUE(page.Create());
        page.ShowWindow(true);
        // A page is a child widget inside the window and not a top-level window, even though it
        // has the same base class.
        EXPECT_FALSE(page.isWindow());
        QWidget* edit = page.GetDlgItem(IDC_NEW_NAME);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(setIntoPlc, 1);
        EXPECT_TRUE(window.isVisible());
        QTest::keyClick(edit, Qt::Key_Escape);
        // isHidden() is true only for a widget hidden on its own account. isVisible() would be
        // false as well when just the window around it is hidden, and so could not tell the two
        // apart.
        EXPECT_FALSE(page.isHidden()) << "hidden with its window, not by itself";
    };
    EXPECT_EQ(window.DoModal(), IDCANCEL);
    // Esc reached the window once, and the Enter handled by the page never did, so okCount stays
    // 0.
    EXPECT_EQ(window.cancelCount, 1);
    EXPECT_EQ(window.okCount, 0);
}

TEST_F(DialogBaseTest, DestroyingTheWindowEndsItsModalRun) {
    CProbeDialog dialog;
    // No EndDialog() is called, so there is no result to return: DoModal() gives -1, the same
    // value as for a window that could not be built. It must not destroy the window a second time,
    // hence a destroyCount of 1.
    dialog.whileRunning = [&] { dialog.DestroyWindow(); };
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.destroyCount, 1);
}

TEST_F(DialogBaseTest, ModelessWindowIsBuiltHiddenAndHidesWhenEnded) {
    CProbeDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // A second Create() is refused while the window exists and doesn't run the initialisation
    // again, so initCount stays 1.
    EXPECT_FALSE(dialog.Create());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.initCount, 1);
    dialog.ShowWindow(true);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    // OK goes through OnOK() here too, but without a modal loop ending means hiding. The window
    // can be shown again without a new OnInitDialog().
    QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton);
    // Ended the platform's way: hidden, window and values kept.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.HasWindow());
    EXPECT_EQ(dialog.okCount, 1);
    dialog.ShowWindow(true);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.initCount, 1);
    EXPECT_TRUE(dialog.DestroyWindow());
    // Nothing is left to destroy, which the result reports, and OnDestroy() is not called again.
    EXPECT_FALSE(dialog.DestroyWindow());
    EXPECT_EQ(dialog.destroyCount, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.GetDlgItem(IDOK), nullptr);
    // Without controls there is nothing to exchange, so the call fails instead of overwriting the
    // members.
    EXPECT_FALSE(dialog.UpdateData(true));
}

// The configuration window is built again for every login, after its first
// run had set the caption to a page's name.
TEST_F(DialogBaseTest, AWindowBuiltAgainStartsFromItsTemplate) {
    CProbeDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // Both texts differ from the template, so finding "Test" and "Name" later proves that the
    // second Create() took nothing over from the first window.
    dialog.SetWindowText("Set Password");
    dialog.SetDlgItemText(IDC_TEST_LABEL, "changed");
    ASSERT_TRUE(dialog.DestroyWindow());
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetWindowText(), "Test");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_LABEL), "Name");
}

TEST_F(DialogBaseTest, DataExchangeMovesValuesBothWays) {
    CProbeDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // Initialisation puts the values into the controls.
    ASSERT_EQ(dialog.exchanges, std::vector<bool>{false});
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_EDIT), "initial");
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_TEST_CHECK), 1);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_COMBO), "42");
    // The drop-down was filled after the exchange, so its choice came later.
    dialog.GetControl<CComboBoxCtrl>(IDC_TEST_DROPDOWN)->SetCurSel(1);

    // Controls change first and the members stay as they were until UpdateData(true). The check
    // box starts ticked because enabled is 1, so one click makes it 0.
    dialog.SetDlgItemText(IDC_TEST_EDIT, "名字");
    QTest::mouseClick(dialog.GetDlgItem(IDC_TEST_CHECK), Qt::LeftButton);
    dialog.GetControl<CComboBoxCtrl>(IDC_TEST_DROPDOWN)->SetCurSel(0);
    // Only the number at the start counts: "-17 apples" is read as -17.
    dialog.SetDlgItemText(IDC_TEST_COMBO, "-17 apples");
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.name, "名字");
    EXPECT_EQ(dialog.enabled, 0);
    EXPECT_EQ(dialog.choice, 0);
    EXPECT_EQ(dialog.number, -17);
    // A field without a number leaves the value.
    dialog.SetDlgItemText(IDC_TEST_COMBO, "none");
    // "none" has no digits. The member keeps -17 and is not set to 0, unlike GetDlgItemInt(),
    // which returns 0 for such a text.
    dialog.UpdateData(true);
    EXPECT_EQ(dialog.number, -17);
}

TEST_F(DialogBaseTest, TextCrossesIntoTheWidgetsAsLocalText) {
    CProbeDialog dialog;
    ASSERT_TRUE(dialog.Create());
    const std::string chinese = "校验错误!";
    dialog.SetDlgItemText(IDC_TEST_LABEL, chinese);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_LABEL), chinese);
    dialog.SetWindowText(chinese);
    // The dialog's interface uses narrow strings in the local encoding while Qt holds Unicode.
    // Comparing with the widget's own title checks the conversion itself, which a round trip alone
    // would not: two matching mistakes would cancel out.
    EXPECT_EQ(dialog.windowTitle(), QString::fromLocal8Bit(chinese.c_str()));
    EXPECT_EQ(dialog.GetWindowText(), chinese);
    dialog.SetDlgItemInt(IDC_TEST_EDIT, -305);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_EDIT), "-305");
    EXPECT_EQ(dialog.GetDlgItemInt(IDC_TEST_EDIT), -305);
    // Leading blanks are skipped and reading stops at the first character that isn't a digit, so "
    // 12abc" gives 12.
    dialog.SetDlgItemText(IDC_TEST_EDIT, "  12abc");
    EXPECT_EQ(dialog.GetDlgItemInt(IDC_TEST_EDIT), 12);
    dialog.SetDlgItemText(IDC_TEST_EDIT, "abc");
    EXPECT_EQ(dialog.GetDlgItemInt(IDC_TEST_EDIT), 0);
    // Controls without a visible text keep what they were given.
    dialog.SetDlgItemText(IDC_TEST_LIST, "list");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_LIST), "list");
    // No control: nothing, and no crash.
    dialog.SetDlgItemText(31337, "x");
    EXPECT_EQ(dialog.GetDlgItemText(31337), "");
}

TEST_F(DialogBaseTest, EnableShowAndCheckByID) {
    CProbeDialog dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.EnableDlgItem(IDC_TEST_BUTTON, false);
    EXPECT_FALSE(dialog.IsDlgItemEnabled(IDC_TEST_BUTTON));
    EXPECT_FALSE(dialog.GetDlgItem(IDC_TEST_BUTTON)->isEnabled());
    dialog.EnableDlgItem(IDC_TEST_BUTTON, true);
    EXPECT_TRUE(dialog.IsDlgItemEnabled(IDC_TEST_BUTTON));
    // Shown state is the control's own, before the window is shown too.
    dialog.ShowDlgItem(IDC_TEST_BUTTON, false);
    EXPECT_FALSE(dialog.IsDlgItemShown(IDC_TEST_BUTTON));
    dialog.ShowDlgItem(IDC_TEST_BUTTON, true);
    EXPECT_TRUE(dialog.IsDlgItemShown(IDC_TEST_BUTTON));
    dialog.CheckDlgButton(IDC_TEST_CHECK, 0);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_TEST_CHECK), 0);
    dialog.CheckDlgButton(IDC_TEST_CHECK, 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_TEST_CHECK), 1);
    EXPECT_TRUE(dialog.GetControl<QCheckBox>(IDC_TEST_CHECK)->isChecked());
    // A push button has no checked state and reads as 0.
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_TEST_BUTTON), 0);
    // An ID without a control reads as disabled, so callers need not look for the control first.
    EXPECT_FALSE(dialog.IsDlgItemEnabled(31337));
}

TEST_F(DialogBaseTest, ButtonsAndPostedCommandsRunTheirBoundHandler) {
    CProbeDialog dialog;
    std::vector<std::string> calls;
    // Bound before Create(), when no widget exists yet. Handlers are kept by ID and so may be set
    // up before the window is built.
    dialog.BindCommand(IDC_TEST_BUTTON, [&] { calls.push_back("read"); });
    dialog.BindCommand(IDC_TEST_CHECK, [&] {
        calls.push_back(dialog.IsDlgButtonChecked(IDC_TEST_CHECK) ? "checked" : "unchecked");
    });
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow(true);
    QTest::mouseClick(dialog.GetDlgItem(IDC_TEST_BUTTON), Qt::LeftButton);
    // The check box has changed when its handler runs.
    QTest::mouseClick(dialog.GetDlgItem(IDC_TEST_CHECK), Qt::LeftButton);
    // Posting only queues the command. Its handler runs in ProcessPostedEvents(), which is why
    // calls still has two entries right after this.
    ASSERT_TRUE(dialog.PostCommand(IDC_TEST_BUTTON));
    EXPECT_EQ(calls.size(), 2u) << "a posted command waits for the event loop";
    ProcessPostedEvents();
    // The box was ticked at initialisation, as enabled starts at 1, so the click leaves it
    // unticked and the handler sees "unchecked".
    EXPECT_EQ(calls, (std::vector<std::string>{"read", "unchecked", "read"}));
    // Setting a check box from code is not a click.
    dialog.CheckDlgButton(IDC_TEST_CHECK, 1);
    EXPECT_EQ(calls.size(), 3u);
    // A bound IDCANCEL replaces OnCancel().
    dialog.BindCommand(IDCANCEL, [&] { calls.push_back("cancel"); });
    // The handler bound a moment ago takes effect although the window is already built. It doesn't
    // end the dialog, so the window stays visible.
    dialog.close();
    EXPECT_EQ(calls.back(), "cancel");
    EXPECT_EQ(dialog.cancelCount, 0);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogBaseTest, DropDownEntriesAndSelection) {
    CProbeDialog dialog;
    int userChoices = 0;
    dialog.BindNotify(IDC_TEST_DROPDOWN, ControlNotification::SelectionChange,
                      [&] { ++userChoices; });
    ASSERT_TRUE(dialog.Create());
    auto* list = dialog.GetControl<CComboBoxCtrl>(IDC_TEST_DROPDOWN);
    ASSERT_NE(list, nullptr);
    // Removes the entries added by the probe's OnInitDialog(). Otherwise the first AddString()
    // below would return 2, not 0.
    list->ResetContent();
    // Adding entries chooses none.
    EXPECT_EQ(list->AddString("MODBUS-TCP RTU"), 0);
    EXPECT_EQ(list->AddString("MODBUS-RTU"), 1);
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_DROPDOWN), "");
    EXPECT_EQ(list->SetCurSel(1), 1);
    EXPECT_EQ(list->GetLBText(1), "MODBUS-RTU");
    // An index past the last entry gives an empty text.
    EXPECT_EQ(list->GetLBText(2), "");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_DROPDOWN), "MODBUS-RTU");
    // A drop-down list's text is not set from outside its entries.
    dialog.SetDlgItemText(IDC_TEST_DROPDOWN, "other");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_DROPDOWN), "MODBUS-RTU");
    // An index out of range returns -1 and also drops the current selection. Entry 1 does not stay
    // chosen.
    EXPECT_EQ(list->SetCurSel(5), -1);
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_EQ(userChoices, 0) << "the code's choices are not reported";
    // The user's choice is.
    dialog.ShowWindow(true);
    list->setFocus();
    // With nothing selected, Down goes to the first entry, and this single step is reported once.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(userChoices, 1);

    // A combo box with an edit field keeps the typed text and its entries.
    auto* combo = dialog.GetControl<CComboBoxCtrl>(IDC_TEST_COMBO);
    combo->ResetContent();
    // Text typed into the edit field need not match an entry. Adding one leaves both the text and
    // the empty selection alone, and only SetCurSel() replaces the text.
    dialog.SetDlgItemText(IDC_TEST_COMBO, "typed");
    combo->AddString("eth0:[192.168.0.2]");
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_COMBO), "typed");
    combo->SetCurSel(0);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_COMBO), "eth0:[192.168.0.2]");
}

TEST_F(DialogBaseTest, ListRowsColumnsItemDataAndClicks) {
    CProbeDialog dialog;
    std::vector<int> doubleClicked;
    std::vector<int> rightClicked;
    // Filled in after Create(). The handlers below capture the variable by reference and read it
    // when they run, so they can be bound while it is still null.
    CListViewCtrl* list = nullptr;
    dialog.BindNotify(IDC_TEST_LIST, ControlNotification::DoubleClick,
                      [&] { doubleClicked.push_back(list->GetSelectedItem()); });
    dialog.BindNotify(IDC_TEST_LIST, ControlNotification::RightClick,
                      [&] { rightClicked.push_back(list->GetSelectedItem()); });
    ASSERT_TRUE(dialog.Create());
    list = dialog.GetControl<CListViewCtrl>(IDC_TEST_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->InsertColumn(0, "Index", 60), 0);
    EXPECT_EQ(list->InsertColumn(1, "CPU ID", 180), 1);
    // Inserting at a position already taken moves the later columns right: "CPU ID" goes from 1 to
    // 2 and keeps its width of 180.
    EXPECT_EQ(list->InsertColumn(1, "DeviceName", 120), 1);
    EXPECT_EQ(list->GetColumnCount(), 3);
    EXPECT_EQ(list->GetColumnHeading(1), "DeviceName");
    EXPECT_EQ(list->GetColumnHeading(2), "CPU ID");
    EXPECT_EQ(list->GetColumnWidth(0), 60);
    EXPECT_EQ(list->GetColumnWidth(2), 180);
    list->SetGridLines(true);
    list->SetFullRowSelect(true);
    EXPECT_TRUE(list->HasGridLines());
    EXPECT_TRUE(list->HasFullRowSelect());

    // Only the addresses are used, as three distinct values for the item data. Nothing reads
    // through them.
    int entries[3] = {};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->InsertItem(row, std::to_string(row + 1)), row);
        EXPECT_TRUE(list->SetItemText(row, 2, "CPU" + std::to_string(row)));
        EXPECT_TRUE(list->SetItemData(row, reinterpret_cast<uintptr_t>(&entries[row])));
    }
    // A row inserted in the middle moves the others' data with them.
    EXPECT_EQ(list->InsertItem(1, "new"), 1);
    EXPECT_EQ(list->GetItemCount(), 4);
    // The new row starts with data 0, while the old row 1 now stands at 2 with its data and its
    // texts.
    EXPECT_EQ(list->GetItemData(1), 0u);
    EXPECT_EQ(list->GetItemData(2), reinterpret_cast<uintptr_t>(&entries[1]));
    EXPECT_EQ(list->GetItemText(2, 2), "CPU1");
    // Rows out of range, past the end or negative, read as empty text and data 0.
    EXPECT_EQ(list->GetItemText(9, 0), "");
    EXPECT_EQ(list->GetItemData(-1), 0u);
    // With three columns the last valid index is 2, so column 3 is refused and not created.
    EXPECT_FALSE(list->SetItemText(0, 3, "no such column"));
    EXPECT_TRUE(list->DeleteItem(1));
    EXPECT_EQ(list->GetItemData(1), reinterpret_cast<uintptr_t>(&entries[1]));
    EXPECT_EQ(list->GetSelectedItem(), -1);
    EXPECT_TRUE(list->SelectItem(2));
    EXPECT_EQ(list->GetSelectedItem(), 2);

    dialog.ShowWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Taken in the second column on purpose: with full-row selection a click there must select the
    // row as much as one in the first column. The rectangle is in viewport coordinates, so the
    // clicks go to the viewport.
    const QPoint row1 = list->visualRect(list->model()->index(1, 1)).center();
    // Row 2 is selected at this point. The handler must record 1, which shows that a right click
    // moves the selection before it is reported.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row1);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row1);
    // Selection is shown in full rows and with the same colour without focus.
    EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 3);
    EXPECT_EQ(list->palette().color(QPalette::Inactive, QPalette::Highlight),
              list->palette().color(QPalette::Active, QPalette::Highlight));
    // Below the rows, still a click in the list; it clears the selection
    // before it is reported.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       QPoint(5, list->viewport()->height() - 3));
    EXPECT_EQ(rightClicked, std::vector<int>{1});
    ASSERT_EQ(doubleClicked.size(), 2u);
    // The first double click hit row 1. The second, below the rows, had already cleared the
    // selection, so its handler saw -1.
    EXPECT_EQ(doubleClicked[0], 1);
    EXPECT_EQ(doubleClicked[1], -1);

    list->DeleteAllItems();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->GetSelectedItem(), -1);
}

// Rows appended whole: every cell and the value in one step, announced to
// the view at once or, within a batch, together when it ends; cells changed
// or columns inserted later keep the others as they were.
TEST_F(DialogBaseTest, RowsAppendedWholeKeepTheirCells) {
    CProbeDialog dialog;
    ASSERT_TRUE(dialog.Create());
    CListViewCtrl* list = dialog.GetControl<CListViewCtrl>(IDC_TEST_LIST);
    ASSERT_NE(list, nullptr);
    list->InsertColumn(0, "Index", 60);
    list->InsertColumn(1, "DeviceName", 120);
    list->InsertColumn(2, "CPU ID", 180);
    int entry = 0;
    const std::string longName(300, 'n');
    const std::array<ListItemText, 3> first = {{{"1"}, {"\xB0\xA1", true}, {"CPU-A"}}};
    EXPECT_EQ(list->AppendItem(first, reinterpret_cast<uintptr_t>(&entry)), 0);
    EXPECT_EQ(list->model()->rowCount(), 1) << "no batch: shown at once";
    EXPECT_EQ(list->GetItemText(0, 1), "啊") << "a wire text is shown decoded";
    EXPECT_EQ(list->GetItemData(0), reinterpret_cast<uintptr_t>(&entry));
    {
        const CListViewCtrl::CAppendBatch batch(list);
        const std::array<ListItemText, 2> partial = {{{"2"}, {longName}}};
        EXPECT_EQ(list->AppendItem(partial), 1);
        EXPECT_EQ(list->GetItemCount(), 2);
        EXPECT_EQ(list->model()->rowCount(), 1) << "held back within the batch";
    }
    EXPECT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->GetItemText(1, 1), longName);
    EXPECT_EQ(list->GetItemText(1, 2), "") << "cells not given stay empty";
    EXPECT_TRUE(list->SetItemText(0, 1, "renamed"));
    EXPECT_EQ(list->InsertColumn(1, "IP Address", 120), 1);
    EXPECT_TRUE(list->SetItemText(1, 1, "198.18.1.2"));
    const std::vector<std::vector<std::string>> expected = {
        {"1", "", "renamed", "CPU-A"},
        {"2", "198.18.1.2", longName, ""},
    };
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(list->GetItemText(row, column),
                      expected[static_cast<size_t>(row)][static_cast<size_t>(column)])
                << row << "," << column;
    EXPECT_EQ(list->model()->data(list->model()->index(0, 3)).toString(), "CPU-A");
}

// The search window's list as the next windows fill it: five columns, grid
// lines, full rows selected; the PNG shows how it looks.
TEST_F(DialogBaseTest, ReportListRendersColumnsRowsAndSelection) {
    CDialogBase window(IDD_NETWORK_SEARCH);
    ASSERT_TRUE(window.Create());
    auto* list = window.GetControl<CListViewCtrl>(IDC_DEVICE_LIST);
    ASSERT_NE(list, nullptr);
    const std::pair<const char*, int> columns[] = {{"Index", 60},
                                                   {"DeviceName", 120},
                                                   {"IP Address", 120},
                                                   {"MAC Address", 140},
                                                   {"CPU ID", 180}};
    for (const auto& [heading, width] : columns) {
        // Inserting at the current count appends, so the columns keep the order of the table
        // above.
        list->InsertColumn(list->GetColumnCount(), heading, width);
    }
    list->SetGridLines(true);
    list->SetFullRowSelect(true);
    for (int row = 0; row < 3; ++row) {
        list->InsertItem(row, std::to_string(row + 1));
        list->SetItemText(row, 1, "PLC-" + std::to_string(row + 1));
        list->SetItemText(row, 2, "198.18.1." + std::to_string(row + 1));
        list->SetItemText(row, 3, "02-1A-2B-3C-4D-5" + std::to_string(row));
        list->SetItemText(row, 4, "CPU000" + std::to_string(row + 1));
    }
    list->SelectItem(1);
    window.ShowWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    EXPECT_TRUE(image.save(ScreenshotPath("search-list")));
    // The selected row is drawn highlighted across its columns, the list
    // not having the focus.
    window.GetDlgItem(IDC_SEARCH)->setFocus();
    // The viewport is grabbed, not the whole list, because visualRect() uses viewport coordinates.
    // With the header included, the pixel positions would be off.
    const QImage unfocused = list->viewport()->grab().toImage();
    // The colour of the active state, although the list has lost the focus: both states must look
    // the same.
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    const int y = list->visualRect(list->model()->index(1, 0)).center().y();
    // The first and the last column, so a highlight that covers only the clicked or first cell
    // would fail.
    for (int column : {0, 4}) {
        const QRect cell = list->visualRect(list->model()->index(1, column));
        // Three pixels in from the right edge keeps the sample off the cell's border line and away
        // from short texts at the left.
        EXPECT_EQ(QColor(unfocused.pixel(cell.right() - 3, y)), highlight) << column;
    }
}

TEST_F(DialogBaseTest, TreeEntriesAndSelectionChange) {
    CProbeDialog dialog;
    std::vector<int> changes;
    CTreeViewCtrl* tree = nullptr;
    dialog.BindNotify(IDC_TEST_TREE, ControlNotification::SelectionChange,
                      [&] { changes.push_back(tree->GetSelectedEntry()); });
    ASSERT_TRUE(dialog.Create());
    tree = dialog.GetControl<CTreeViewCtrl>(IDC_TEST_TREE);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->InsertEntry("Ethernet config"), 0);
    EXPECT_EQ(tree->InsertEntry("Set Password"), 1);
    EXPECT_EQ(tree->GetEntryCount(), 2);
    EXPECT_EQ(tree->GetEntryText(1), "Set Password");
    EXPECT_EQ(tree->GetEntryText(2), "");
    EXPECT_TRUE(tree->SelectEntry(0));
    // An entry that doesn't exist is refused, and the refusal is not reported as a change.
    EXPECT_FALSE(tree->SelectEntry(2));
    dialog.ShowWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(1)).center());
    EXPECT_EQ(tree->GetSelectedEntry(), 1);
    // The 0 comes from SelectEntry() and the 1 from the click. The tree thus reports selections
    // made by code too, whereas the drop-down reports only the user's.
    EXPECT_EQ(changes, (std::vector<int>{0, 1}));
}

TEST_F(DialogBaseTest, IpAddressFieldReadsAndSetsDotted) {
    CProbeDialog dialog;
    ASSERT_TRUE(dialog.Create());
    auto* field = dialog.GetControl<CIpAddressCtrl>(IDC_TEST_IP);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->IsBlank());
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_IP), "0.0.0.0");
    struct Case {
        const char* set;
        const char* read;
        int filled;
    };
    const Case cases[] = {
        {"192.168.0.201", "192.168.0.201", 4},
        {"10.1", "10.1.0.0", 2},  // missing numbers read as 0
        {"1..3.4", "1.0.3.4", 3}, // so does an empty one
        {"300.7.8.9", "255.7.8.9", 4},
        {"", "0.0.0.0", 0},
        {"a.b.c.d", "0.0.0.0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        dialog.SetDlgItemText(IDC_TEST_IP, c.set);
        EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_IP), c.read);
        std::array<uint8_t, 4> address{};
        EXPECT_EQ(field->GetAddress(address), c.filled);
    }
    field->SetAddress(255, 255, 255, 0);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_IP), "255.255.255.0");
    field->ClearAddress();
    EXPECT_TRUE(field->IsBlank());

    // Typed as a person types it: a dot or a third digit moves on.
    dialog.ShowWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    // The third digit of "192" already moves to the second number, so the dot after it must be
    // swallowed there. If it moved on again, 168 would land in the third number.
    TypeIntoFocus("192.168.1.7");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_IP), "192.168.1.7");
    field->ClearAddress();
    field->setFocus();
    // The third digit completes the number, which is then limited to 255. The numbers never typed
    // read as 0.
    TypeIntoFocus("999");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_IP), "255.0.0.0");

    // Backspace through a number goes back into the one before, caret at its
    // end; a digit typed there starts the emptied number again, not lost.
    dialog.SetDlgItemText(IDC_TEST_IP, "192.169.55.77");
    // The address field is made of four line edits, found in the order of the numbers, so index 2
    // is the one holding 55.
    auto* third = field->findChildren<QLineEdit*>().at(2);
    third->setFocus();
    third->end(false);
    // Two presses delete 55 and the third, in the now empty number, moves back into 169 without
    // deleting from it. As 169 already has three digits, the 1 typed next passes on into the empty
    // third number, giving 192.169.1.77.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    TypeIntoFocus("1");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_IP), "192.169.1.77");
}

// The masked and numeric edits plug in as widget classes of their own.
TEST_F(DialogBaseTest, PluggedControlClassIsBuiltWithTheKindsStyle) {
    // Adds nothing to QLineEdit. Its type alone lets the test tell which class the dialog built.
    class CUpperEdit : public QLineEdit {
    public:
        using QLineEdit::QLineEdit;
    };
    // Control 10 names the class registered below. Control 11 names one that is never registered
    // and must still come out as a plain edit.
    static constexpr std::array controls{
        DialogControl{10,
                      ControlKind::Edit,
                      "abc",
                      {5, 5, 50, 12},
                      ControlStyle::kPassword | ControlStyle::kBorder,
                      "CUpperEdit"},
        DialogControl{
            11, ControlKind::Edit, "", {5, 20, 50, 12}, ControlStyle::kDisabled, "CNotRegistered"},
    };
    static constexpr DialogTemplate kTemplate{
        9002, "Plug", 80, 40, "MS Sans Serif", 8, DialogStyle::Popup, controls};
    CDialogBase dialog(kTemplate);
    // Must come before Create(), as the class is looked up by its name while the controls are
    // built.
    dialog.UseControlClass<CUpperEdit>("CUpperEdit");
    ASSERT_TRUE(dialog.Create());
    auto* plugged = dialog.GetControl<CUpperEdit>(10);
    ASSERT_NE(plugged, nullptr);
    // The template's style is applied to the plugged class just as to the standard edit, so the
    // class need not set it itself.
    EXPECT_EQ(plugged->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.GetDlgItemText(10), "abc");
    EXPECT_EQ(dialog.GetControl<CUpperEdit>(11), nullptr);
    // The control is there with its ID and its disabled style. Only the class differs from the one
    // named.
    ASSERT_NE(dialog.GetControl<QLineEdit>(11), nullptr);
    EXPECT_FALSE(dialog.IsDlgItemEnabled(11));
}

TEST_F(DialogBaseTest, TimersTickByIdNeverEarlyAndStop) {
    CProbeDialog dialog;
    EXPECT_FALSE(dialog.SetTimer(2, 10)) << "no window, no timer";
    ASSERT_TRUE(dialog.Create());
    QElapsedTimer clock;
    // Started before the timer is set, so the measured time can only be longer than the interval.
    // A reading under 30 would mean an early tick.
    clock.start();
    ASSERT_TRUE(dialog.SetTimer(2, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.ticks.empty(); }, 2000));
    EXPECT_GE(clock.elapsed(), 30);
    EXPECT_EQ(dialog.ticks.front(), 2);
    // Setting the same ID again restarts that timer, it does not add one.
    ASSERT_TRUE(dialog.SetTimer(2, 30));
    ASSERT_TRUE(dialog.SetTimer(1, 5));
    // Both timers add to the same list: ID 1 every 5 ms and ID 2 every 30 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.ticks.size() >= 4; }, 2000));
    EXPECT_TRUE(dialog.KillTimer(1));
    // The result says whether such a timer was running, so stopping it twice gives false.
    EXPECT_FALSE(dialog.KillTimer(1));
    EXPECT_TRUE(dialog.KillTimer(2));
    const std::size_t stopped = dialog.ticks.size();
    // Long enough for two ticks of the 30 ms timer and sixteen of the 5 ms one, had either gone
    // on.
    QTest::qWait(80);
    EXPECT_EQ(dialog.ticks.size(), stopped);
    // Destroying the window ends its timers.
    ASSERT_TRUE(dialog.SetTimer(3, 5));
    // No event loop runs between setting this timer and destroying the window, so not a single
    // tick with ID 3 may appear during the 40 ms wait.
    dialog.DestroyWindow();
    QTest::qWait(40);
    EXPECT_EQ(std::count(dialog.ticks.begin(), dialog.ticks.end(), 3), 0);
}

} // namespace
