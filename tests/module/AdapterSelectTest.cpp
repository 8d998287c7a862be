/*
 * Feeds a made-up table of network cards to the adapter dialog and checks how it builds its entry
 * texts, which row it selects and which address it ends up holding. Tests that open the dialog
 * first store an address in the shared application object, then pass the records, then call
 * Create, so that the opening selection can be compared with that address. The chosen address is
 * read back from the dialog's m_strSelectedIp. The tests with typed text and keys also show the
 * window, because keyboard focus needs one on screen.
 */
#include "module/AdapterSelectDialog.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ComboBoxCtrl.h"
#include "res/ResourceIds.h"
#include "util/MessageBoxRecorder.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The description is copied whole with its terminator, so it must fit the field. The address copy
// leaves the last byte untouched and relies on a zeroed record for its terminator.
void Fill(NETCARDINFO& record, const char16_t* description, const char* address) {
    std::char_traits<char16_t>::copy(record.description, description,
                                     std::char_traits<char16_t>::length(description) + 1);
    std::strncpy(record.address, address, sizeof record.address - 1);
}

class AdapterSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        m_boxes.emplace();
        // make_unique zeroes the array, which makes slot 1 and the slots from 4 on empty and gives
        // Fill its terminators.
        m_records = std::make_unique<NETCARDINFO[]>(kNetCardRecordCount);
        // Two adapters with the same description, an empty slot between.
        Fill(m_records[0], u"eth0", "10.0.0.5");
        Fill(m_records[2], u"eth0", "10.0.0.6");
        Fill(m_records[3], u"Wi-Fi", "192.168.1.20");
    }

    std::optional<CMessageBoxRecorder> m_boxes;
    std::unique_ptr<NETCARDINFO[]> m_records;
};

} // namespace

TEST_F(AdapterSelectTest, EntriesSkipEmptySlotsAndPositionsCountThem) {
    CAdapterSelectDialog dialog;
    dialog.SetRecords(m_records.get());
    EXPECT_EQ(AdapterEntryText(dialog.m_records[3]), "Wi-Fi:[192.168.1.20]");
    // The result is the slot number, not the row in the list: the second eth0 is the second entry
    // but sits in slot 2, because the empty slot 1 counts.
    EXPECT_EQ(dialog.FindAdapterByText("eth0:[10.0.0.6]"), 2);
    EXPECT_EQ(dialog.FindAdapterByText("WI-FI:[192.168.1.20]"), 3) << "case is ignored";
    EXPECT_EQ(dialog.FindAdapterByText("eth1:[10.0.0.5]"), -1);
}

TEST_F(AdapterSelectTest, OpensOnTheStoredAdapterAndTakesTheChoice) {
    TheApp().m_strAdapterIp = "10.0.0.6";
    CAdapterSelectDialog dialog;
    dialog.SetRecords(m_records.get());
    ASSERT_TRUE(dialog.Create());
    CComboBoxCtrl* combo = dialog.m_comboAdapters;
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->GetCount(), 3);
    EXPECT_EQ(combo->GetCurSel(), 1) << "the second eth0 holds the stored address";

    // The user chooses the first eth0: its own address is taken.
    combo->setCurrentIndex(0);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test emits
    // it by hand.
    combo->activated(0);
    EXPECT_EQ(dialog.m_strSelectedIp, "10.0.0.5");
}

TEST_F(AdapterSelectTest, AnAddressNoAdapterHasSelectsNothing) {
    TheApp().m_strAdapterIp = "172.16.0.1";
    CAdapterSelectDialog dialog;
    dialog.SetRecords(m_records.get());
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.m_comboAdapters->GetCurSel(), -1);
    EXPECT_EQ(dialog.m_strSelectedIp, "172.16.0.1") << "OK then keeps the old address";
}

TEST_F(AdapterSelectTest, LongDescriptionsAreCutAndStayTerminated) {
    std::u16string longName(150, u'x');
    Fill(m_records[5], longName.c_str(), "10.9.9.9");
    CAdapterSelectDialog dialog;
    dialog.SetRecords(m_records.get());
    // Of the 150 characters 99 remain, and the address still follows them uncut.
    EXPECT_EQ(AdapterEntryText(dialog.m_records[5]), std::string(99, 'x') + ":[10.9.9.9]");
}

// Only an entry chosen from the list counts; text typed into the edit field
// is ignored, whether it ends with Enter or with the focus leaving.
TEST_F(AdapterSelectTest, TypedTextIsNotTakenAsTheChoice) {
    TheApp().m_strAdapterIp = "10.0.0.6";
    CAdapterSelectDialog dialog;
    dialog.SetRecords(m_records.get());
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    CComboBoxCtrl* combo = dialog.m_comboAdapters;
    combo->setFocus();
    QLineEdit* edit = combo->lineEdit();
    ASSERT_TRUE(edit);
    edit->selectAll();
    QTest::keyClicks(combo, "Wi-Fi:[192.168.1.20]");
    EXPECT_EQ(edit->text().toStdString(), "Wi-Fi:[192.168.1.20]");
    QTest::keyClick(combo, Qt::Key_Tab); // the focus leaves
    EXPECT_EQ(dialog.m_strSelectedIp, "10.0.0.6");
    // The typed text names row 2 exactly, yet row 1 stays selected.
    EXPECT_EQ(combo->GetCurSel(), 1) << "the typed text chose nothing";
    combo->setFocus();
    edit->selectAll();
    QTest::keyClicks(combo, "eth0:[10.0.0.5]");
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(dialog.m_strSelectedIp, "10.0.0.6") << "typed text is ignored";

    // A choice from the list by the keyboard counts.
    dialog.ShowWindow(true);
    combo->setFocus();
    // From row 1, one Down reaches row 2, the Wi-Fi entry, so the address must change to
    // 192.168.1.20.
    combo->SetCurSel(1);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(dialog.m_strSelectedIp, "192.168.1.20");
}

// One Enter while the adapter list has the focus presses the default button.
TEST_F(AdapterSelectTest, OneEnterInTheListPressesOk) {
    TheApp().m_strAdapterIp = "10.0.0.6";
    CAdapterSelectDialog dialog;
    dialog.SetRecords(m_records.get());
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.m_comboAdapters->setFocus();
    // The key goes to whichever widget really has the focus, as a keyboard would deliver it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible()) << "OK ended the dialog at the first Enter";
}
