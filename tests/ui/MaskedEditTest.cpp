// The masked address edit, typed into through real key events with the real
// clipboard: separators filled in by the control, overwriting, Backspace and
// Delete inside and at the end, the two kinds of paste, the keys it swallows
// and the ways around the mask that Qt would otherwise offer.

#include "KeyStrokes.h"
#include "UiTest.h"

#include "platform/DialogBase.h"
#include "res/DialogTemplates.h"
#include "ui/controls/MaskedEdit.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>

#include <string>
#include <vector>

namespace {

// Most tests here are tables of rows that RunCases plays through one control under this mask: each
// row sets mask, text, selection and clipboard, types its keys, then compares text, selection and
// clipboard. A # takes one hexadecimal digit and the other characters are separators, so a full
// address is 17 characters long. The remaining tests drive the control directly, for mask limits,
// the context menu, input methods and a dialog page.
constexpr const char* kDashMask = "##-##-##-##-##-##";
// What a CMaskedEdit holds before any SetMask call. Rows with a null mask set this one explicitly,
// and NewControlHasTheColonMask checks that a fresh control really starts with it.
constexpr const char* kNewControlMask = "##:##:##:##:##:##";
// Put on the clipboard before the keys are typed, so a cut that wrote to the clipboard would show
// up as a different text afterwards.
constexpr const char* kUntouched = "clipboard untouched";

// start is never greater than end, so these two cannot tell which way a selection was made; cursor
// adds that, being equal to one of them. Without a selection all three are the caret position.
struct Selection {
    int start;
    int end;
    int cursor;
};

// QLineEdit reports -1 as the selection start when nothing is selected, so a bare caret is turned
// into an empty selection at its own position. Rows can then state a caret at 4 simply as start 4,
// end 4.
Selection SelectionOf(const QLineEdit& edit) {
    if (!edit.hasSelectedText()) {
        return {edit.cursorPosition(), edit.cursorPosition(), edit.cursorPosition()};
    }
    return {edit.selectionStart(), edit.selectionEnd(), edit.cursorPosition()};
}

// The caret may lie before the anchor. Select(edit, 8, 3) calls setSelection(8, -5), which selects
// 3 to 8 and leaves the cursor at 3, as selecting backwards by keyboard would.
void Select(QLineEdit& edit, int anchor, int caret) {
    if (anchor == caret) {
        // Placing the cursor also drops a selection left over from the row before.
        edit.setCursorPosition(caret);
    } else {
        edit.setSelection(anchor, caret - anchor);
    }
}

std::string ClipboardText() {
    return QGuiApplication::clipboard()->text().toStdString();
}

class MaskedEditTest : public CUiTest {
protected:
    // Key events need a shown, focused control, so the window is brought up before a test body
    // runs. The wait is checked with EXPECT because the ASSERT macros return from the function and
    // cannot be used in a constructor.
    MaskedEditTest() {
        m_edit.resize(160, 24);
        m_edit.show();
        m_edit.activateWindow();
        m_edit.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_edit));
        // For the tests that do not go through RunCases: the context menu test expects this text
        // to survive its cut.
        QGuiApplication::clipboard()->setText(QString::fromLatin1(kUntouched));
    }

    std::string Text() const { return m_edit.text().toStdString(); }

    // GoogleTest builds a new fixture for each test, so mask, text and selection do not carry over
    // from one test to another, only from row to row within a table.
    CMaskedEdit m_edit;
};

// Rows name their fields with designated initializers, which must follow the order of declaration
// here; moving a field breaks the tables. Fields left out keep these defaults, so a row without
// text starts from an empty control with the caret at 0.
struct EditCase {
    const char* name;
    const char* text = "";
    // Where the selection begins; equal to caret for a bare caret, greater than caret for a
    // selection made backwards.
    int anchor = 0;
    int caret = 0;
    const char* keys = "";
    const char* expected = "";
    // The selection afterwards; the cursor stands at its second end.
    int start = 0;
    // Also the expected cursor position, unless the row gives one of its own.
    int end = 0;
    int cursor = -1;                 // -1: at end
    const char* mask = kDashMask;    // nullptr: the mask of a new control
    const char* clipboard = nullptr; // nullptr: left as it is
    // Null skips the check. A row that supplies its own clipboard text must set this too, either
    // to null or to the text expected, because the default compares with kUntouched.
    const char* clipboardAfter = kUntouched;
};

// Plays the rows in order on the same control. Everything a row depends on is set again before its
// keys are typed, so the rows do not build on each other and can be reordered.
void RunCases(CMaskedEdit& edit, const std::vector<EditCase>& cases) {
    for (const EditCase& row : cases) {
        // The rows share the same check lines, so a failure could not be told apart without the
        // row's name in the message.
        SCOPED_TRACE(row.name);
        // The mask comes before the text because an accepted mask empties the control. A refused
        // mask ends the whole table, since the rows after it would be typed under the wrong mask.
        ASSERT_TRUE(edit.SetMask(row.mask != nullptr ? row.mask : kNewControlMask));
        edit.setText(QString::fromLatin1(row.text));
        Select(edit, row.anchor, row.caret);
        // Written again for each row, since the row before may have copied something or brought
        // its own text.
        QGuiApplication::clipboard()->setText(
            QString::fromLatin1(row.clipboard != nullptr ? row.clipboard : kUntouched));
        TypeKeys(&edit, row.keys);
        EXPECT_EQ(edit.text().toStdString(), row.expected);
        const Selection selection = SelectionOf(edit);
        EXPECT_EQ(selection.start, row.start);
        EXPECT_EQ(selection.end, row.end);
        // A negative cursor means the end of the selection. Only a selection whose cursor stands
        // at its start, such as 4 to 5 with the cursor at 4, has to state it.
        EXPECT_EQ(selection.cursor, row.cursor < 0 ? row.end : row.cursor);
        if (row.clipboardAfter != nullptr) {
            EXPECT_EQ(ClipboardText(), row.clipboardAfter);
        }
    }
}

// A typed digit goes to the caret's position if the mask has a placeholder there. If it has a
// separator, the separator is written first and the digit goes behind it, provided that position
// is a placeholder. Characters that fit neither way leave text and caret as they were.
TEST_F(MaskedEditTest, TypingFillsTheSeparatorsAndOverwrites) {
    // Traces: 9 at position 2 of 00-1A writes the dash at 2 and the 9 over the 1 at 3, giving
    // 00-9A with the caret at 4. Under ##--## a 3 after 12 writes only the first dash, because
    // position 3 is a separator again; the next 3 writes the second dash and lands behind it,
    // giving 12--3. Under #.#. a 3 after 1.2 writes the last point and finds no position left.
    const std::vector<EditCase> cases{
        {.name = "a whole address, dashes by themselves, letters upper-cased",
         .keys = "001a2b3c4d5e",
         .expected = "00-1A-2B-3C-4D-5E",
         .start = 17,
         .end = 17},
        {.name = "a new control's mask has colons",
         .keys = "001a2b3c4d5e",
         .expected = "00:1A:2B:3C:4D:5E",
         .start = 17,
         .end = 17,
         .mask = nullptr},
        {.name = "a dash where the mask has one moves past it",
         .text = "00",
         .anchor = 2,
         .caret = 2,
         .keys = "-1",
         .expected = "00-1",
         .start = 4,
         .end = 4},
        {.name = "a colon where the mask has a dash changes nothing",
         .text = "00",
         .anchor = 2,
         .caret = 2,
         .keys = ":",
         .expected = "00",
         .start = 2,
         .end = 2},
        {.name = "a dash where the mask has a placeholder changes nothing",
         .text = "00-1",
         .anchor = 4,
         .caret = 4,
         .keys = "-",
         .expected = "00-1",
         .start = 4,
         .end = 4},
        {.name = "G, g and other characters change nothing anywhere",
         .text = "00-1A",
         .anchor = 1,
         .caret = 1,
         .keys = "Gg z.",
         .expected = "00-1A",
         .start = 1,
         .end = 1},
        {.name = "typing inside overwrites",
         .text = "00-1A-2B",
         .anchor = 3,
         .caret = 3,
         .keys = "f",
         .expected = "00-FA-2B",
         .start = 4,
         .end = 4},
        {.name = "a digit at a separator writes the separator and then the digit",
         .text = "00-1A",
         .anchor = 2,
         .caret = 2,
         .keys = "9",
         .expected = "00-9A",
         .start = 4,
         .end = 4},
        {.name = "with a selection the digit goes to its start and the rest stays",
         .text = "00-1A-2B",
         .anchor = 3,
         .caret = 8,
         .keys = "c",
         .expected = "00-CA-2B",
         .start = 4,
         .end = 4},
        {.name = "a full text takes no more",
         .text = "00-1A-2B-3C-4D-5E",
         .anchor = 17,
         .caret = 17,
         .keys = "1-",
         .expected = "00-1A-2B-3C-4D-5E",
         .start = 17,
         .end = 17},
        {.name = "at most one separator per keystroke",
         .text = "12",
         .anchor = 2,
         .caret = 2,
         .keys = "3",
         .expected = "12-",
         .start = 3,
         .end = 3,
         .mask = "##--##"},
        {.name = "the second separator comes with the next digit",
         .text = "12-",
         .anchor = 3,
         .caret = 3,
         .keys = "3",
         .expected = "12--3",
         .start = 5,
         .end = 5,
         .mask = "##--##"},
        {.name = "a mask ending in a separator takes it typed or filled in",
         .text = "1",
         .anchor = 1,
         .caret = 1,
         .keys = "2",
         .expected = "1.2",
         .start = 3,
         .end = 3,
         .mask = "#.#."},
        {.name = "the last separator of a mask is written by a digit, which has no room",
         .text = "1.2",
         .anchor = 3,
         .caret = 3,
         .keys = "3",
         .expected = "1.2.",
         .start = 4,
         .end = 4,
         .mask = "#.#."},
    };
    RunCases(m_edit, cases);
}

// Backspace shortens the text only at its end. Inside, removing a character would shift the
// following digits onto separators, so the digit before the caret becomes 0 and the caret steps
// left. A selection follows the same split: zeroed if text follows it, deleted if it reaches the
// end.
TEST_F(MaskedEditTest, BackspaceDeletesAtTheEndAndZeroesInside) {
    // Trace: the selection 3 to 8 of 00-1A-2B-3C covers digits at 3, 4, 6 and 7 and a dash at 5.
    // The digits become 0, the dash stays, and the caret collapses to 3. In 00-1A-2B the same
    // selection reaches the end, so the text is cut to 00- instead.
    const std::vector<EditCase> cases{
        {.name = "at the end of 00-1A the A goes",
         .text = "00-1A",
         .anchor = 5,
         .caret = 5,
         .keys = "{BS}",
         .expected = "00-1",
         .start = 4,
         .end = 4},
        {.name = "at the end a separator goes like a digit",
         .text = "00-",
         .anchor = 3,
         .caret = 3,
         .keys = "{BS}{BS}",
         .expected = "0",
         .start = 1,
         .end = 1},
        {.name = "after the 1 of 00-1A-2B: 00-0A-2B, the caret one to the left",
         .text = "00-1A-2B",
         .anchor = 4,
         .caret = 4,
         .keys = "{BS}",
         .expected = "00-0A-2B",
         .start = 3,
         .end = 3},
        {.name = "after a separator inside, the separator stays and the caret moves",
         .text = "00-1A-2B",
         .anchor = 3,
         .caret = 3,
         .keys = "{BS}{BS}",
         .expected = "00-1A-2B",
         .start = 1,
         .end = 1},
        {.name = "at the start nothing happens",
         .text = "00-1A",
         .anchor = 0,
         .caret = 0,
         .keys = "{BS}",
         .expected = "00-1A",
         .start = 0,
         .end = 0},
        {.name = "a selection inside is zeroed, separators kept",
         .text = "00-1A-2B-3C",
         .anchor = 3,
         .caret = 8,
         .keys = "{BS}",
         .expected = "00-00-00-3C",
         .start = 3,
         .end = 3},
        {.name = "a selection reaching the end is deleted",
         .text = "00-1A-2B",
         .anchor = 8,
         .caret = 3,
         .keys = "{BS}",
         .expected = "00-",
         .start = 3,
         .end = 3},
        {.name = "Ctrl+Backspace types nothing the mask takes",
         .text = "00-1A",
         .anchor = 5,
         .caret = 5,
         .keys = "{^BS}",
         .expected = "00-1A",
         .start = 5,
         .end = 5},
        {.name = "Alt+Backspace, the platform's undo, changes nothing",
         .text = "00-1A",
         .anchor = 5,
         .caret = 5,
         .keys = "{A-BS}",
         .expected = "00-1A",
         .start = 5,
         .end = 5},
        {.name = "an empty control stays empty",
         .keys = "{BS}",
         .expected = "",
         .start = 0,
         .end = 0},
    };
    RunCases(m_edit, cases);
}

// Delete, Shift+Delete and Ctrl+X clear a selection by the same rule as Backspace, but a zeroed
// selection stays selected, 3 to 8 in the first row, where Backspace collapses it to 3. Without a
// selection Delete has nothing to act on.
TEST_F(MaskedEditTest, DeleteAndCutClearTheSelectionWithoutTheClipboard) {
    // The rows leave clipboardAfter at its default, so each Ctrl+X row also proves that the cut
    // text did not reach the clipboard. Only the Ctrl+C row expects a new clipboard text.
    const std::vector<EditCase> cases{
        {.name = "Delete on 1A-2B inside 00-1A-2B-3C gives 00-00-00-3C",
         .text = "00-1A-2B-3C",
         .anchor = 3,
         .caret = 8,
         .keys = "{DEL}",
         .expected = "00-00-00-3C",
         .start = 3,
         .end = 8},
        {.name = "Delete on the same selection at the end deletes it",
         .text = "00-1A-2B",
         .anchor = 3,
         .caret = 8,
         .keys = "{DEL}",
         .expected = "00-",
         .start = 3,
         .end = 3},
        {.name = "Delete with only a caret changes nothing",
         .text = "00-1A",
         .anchor = 1,
         .caret = 1,
         .keys = "{DEL}",
         .expected = "00-1A",
         .start = 1,
         .end = 1},
        {.name = "Shift+Delete is Delete too",
         .text = "00-1A-2B-3C",
         .anchor = 3,
         .caret = 5,
         .keys = "{S-DEL}",
         .expected = "00-00-2B-3C",
         .start = 3,
         .end = 5},
        {.name = "Ctrl+X zeroes inside and leaves the clipboard",
         .text = "00-1A-2B-3C",
         .anchor = 3,
         .caret = 8,
         .keys = "{^X}",
         .expected = "00-00-00-3C",
         .start = 3,
         .end = 8},
        {.name = "Ctrl+X empties at the end and leaves the clipboard",
         .text = "00-1A-2B-3C",
         .anchor = 0,
         .caret = 11,
         .keys = "{^X}",
         .expected = "",
         .start = 0,
         .end = 0},
        {.name = "Ctrl+A then Delete empties the control",
         .text = "00-1A",
         .anchor = 2,
         .caret = 2,
         .keys = "{^A}{DEL}",
         .expected = "",
         .start = 0,
         .end = 0},
        {.name = "Ctrl+C copies the selection and changes nothing",
         .text = "00-1A",
         .anchor = 0,
         .caret = 4,
         .keys = "{^C}",
         .expected = "00-1A",
         .start = 0,
         .end = 4,
         .clipboardAfter = "00-1"},
    };
    RunCases(m_edit, cases);
}

// Paste goes by position: character i of the clipboard belongs to position start + i. At a
// separator the mask's own character is written whatever the clipboard has there; at a placeholder
// a hexadecimal digit is taken in upper case and anything else becomes 0.
TEST_F(MaskedEditTest, PasteIsLaidOverTheMask) {
    // Trace of 001A2B3C4D5E: the characters for positions 2, 5, 8 and 11 are 1, B, 4 and E; they
    // give way to dashes, and the rest lands as 00-A2-3C-D5-. With positions 3 to 8 selected,
    // ffeedd writes FF, a dash in place of the first e, then ED, and its last d is left over. The
    // pasted range is selected afterwards, but a paste that fills the 17 positions is selected
    // only up to 16.
    const std::vector<EditCase> cases{
        {.name = "00:1a:2b:3c:4d:5e into the empty control",
         .keys = "{^V}",
         .expected = "00-1A-2B-3C-4D-5E",
         .start = 0,
         .end = 16,
         .clipboard = "00:1a:2b:3c:4d:5e",
         .clipboardAfter = "00:1a:2b:3c:4d:5e"},
        {.name = "001A2B3C4D5E: every third byte falls on a dash and is dropped",
         .keys = "{^V}",
         .expected = "00-A2-3C-D5-",
         .start = 0,
         .end = 12,
         .clipboard = "001A2B3C4D5E",
         .clipboardAfter = nullptr},
        {.name = "xy into the empty control gives 00",
         .keys = "{^V}",
         .expected = "00",
         .start = 0,
         .end = 2,
         .clipboard = "xy",
         .clipboardAfter = nullptr},
        {.name = "xy over a selected placeholder pair gives 00",
         .text = "00-1A-2B",
         .anchor = 3,
         .caret = 5,
         .keys = "{^V}",
         .expected = "00-00-2B",
         .start = 3,
         .end = 5,
         .clipboard = "xy",
         .clipboardAfter = nullptr},
        {.name = "over a selection only the selected positions are written",
         .text = "00-1A-2B-3C",
         .anchor = 3,
         .caret = 8,
         .keys = "{^V}",
         .expected = "00-FF-ED-3C",
         .start = 3,
         .end = 8,
         .clipboard = "ffeedd",
         .clipboardAfter = nullptr},
        {.name = "a selection longer than the clipboard keeps its rest",
         .text = "00-1A-2B-3C",
         .anchor = 0,
         .caret = 11,
         .keys = "{^V}",
         .expected = "AB-1A-2B-3C",
         .start = 0,
         .end = 11,
         .clipboard = "ab",
         .clipboardAfter = nullptr},
        {.name = "from a caret inside, positions replaced then appended",
         .text = "00-1A",
         .anchor = 3,
         .caret = 3,
         .keys = "{^V}",
         .expected = "00-BC-DE",
         .start = 3,
         .end = 8,
         .clipboard = "bc-de",
         .clipboardAfter = nullptr},
        {.name = "from a caret, at most the room the mask has left",
         .text = "00-1A-2B-3C-4D",
         .anchor = 14,
         .caret = 14,
         .keys = "{^V}",
         .expected = "00-1A-2B-3C-4D-EE",
         .start = 14,
         .end = 16,
         .clipboard = "-eeff",
         .clipboardAfter = nullptr},
        {.name = "a full control takes no paste without a selection",
         .text = "00-1A-2B-3C-4D-5E",
         .anchor = 5,
         .caret = 5,
         .keys = "{^V}",
         .expected = "00-1A-2B-3C-4D-5E",
         // The selection runs from the caret to one before it.
         .start = 4,
         .end = 5,
         .cursor = 4,
         .clipboard = "ff",
         .clipboardAfter = nullptr},
        {.name = "an empty clipboard changes nothing",
         .text = "00-1A",
         .anchor = 0,
         .caret = 2,
         .keys = "{^V}",
         .expected = "00-1A",
         .start = 0,
         .end = 2,
         .clipboard = "",
         .clipboardAfter = nullptr},
        {.name = "Shift+Insert is swallowed with Insert",
         .text = "00",
         .anchor = 2,
         .caret = 2,
         .keys = "{S-INS}{INS}",
         .expected = "00",
         .start = 2,
         .end = 2,
         .clipboard = "ff",
         .clipboardAfter = nullptr},
    };
    RunCases(m_edit, cases);
}

// The caret keys get Qt's standard handling; Qt's other editing bindings do
// not (every change is committed as a whole text, which also leaves Qt's undo
// history empty).
TEST_F(MaskedEditTest, CaretKeysKeepTheirStandardMoves) {
    // In the second row Shift+Left twice from 5 selects 3 to 5 with the cursor at 3. Delete zeroes
    // the pair and sets the selection anew, so the cursor is expected at 5, the end.
    const std::vector<EditCase> cases{
        {.name = "home, right, shift+right",
         .text = "00-1A",
         .anchor = 5,
         .caret = 5,
         .keys = "{HOME}{RIGHT}{S-RIGHT}",
         .expected = "00-1A",
         .start = 1,
         .end = 2},
        {.name = "shift+left selects backwards, then Delete zeroes it",
         .text = "00-1A-2B",
         .anchor = 5,
         .caret = 5,
         .keys = "{S-LEFT}{S-LEFT}{DEL}",
         .expected = "00-00-2B",
         .start = 3,
         .end = 5},
        {.name = "Shift+Backspace is Backspace",
         .text = "00-1A",
         .anchor = 5,
         .caret = 5,
         .keys = "{S-BS}",
         .expected = "00-1",
         .start = 4,
         .end = 4},
    };
    RunCases(m_edit, cases);
}

TEST_F(MaskedEditTest, NewControlHasTheColonMask) {
    // A control of its own rather than m_edit, to read the mask before anything has set one.
    CMaskedEdit edit;
    EXPECT_EQ(edit.GetMask(), kNewControlMask);
}

// Checks both length limits, the need for at least one #, and that a refused mask changes nothing:
// the old mask and the text under it both stay.
TEST_F(MaskedEditTest, SetMaskTakesTwoTo254BytesWithAPlaceholder) {
    struct MaskCase {
        std::string mask;
        bool accepted;
    };
    // The long rows sit on the edges. 254 dashes have an allowed length but no placeholder; 254
    // placeholders plus one more make 255, one too many; 253 dashes plus one placeholder make
    // exactly 254 and pass. A single # is one byte short of the minimum.
    const std::vector<MaskCase> cases{
        {"#", false},
        {"", false},
        {"--", false},
        {std::string(254, '-') + "", false},
        {std::string(254, '#') + "#", false},
        {std::string(253, '-') + "#", true},
        {"##", true},
        {"-#", true},
        {"##.##", true},
    };
    ASSERT_TRUE(m_edit.SetMask(kDashMask));
    for (const MaskCase& row : cases) {
        // Shows the length and only the first eight characters, as the long masks would flood the
        // message.
        SCOPED_TRACE(std::to_string(row.mask.size()) + " bytes: " + row.mask.substr(0, 8));
        // Read before the attempt, because a refused mask must leave exactly this one in place.
        const std::string before = m_edit.GetMask();
        m_edit.setText(QStringLiteral("00-1A"));
        EXPECT_EQ(m_edit.SetMask(row.mask), row.accepted);
        EXPECT_EQ(m_edit.GetMask(), row.accepted ? row.mask : before);
        // A text typed under the old mask need not fit a new one, so acceptance clears it.
        EXPECT_EQ(Text(), row.accepted ? "" : "00-1A");
        if (row.accepted) {
            // Puts the dash mask back, so that the next row starts from a known mask again and so
            // does the typing after the loop.
            ASSERT_TRUE(m_edit.SetMask(kDashMask));
        }
    }
    // The old mask still shapes what is typed.
    m_edit.setText(QString());
    TypeKeys(&m_edit, "0011");
    EXPECT_EQ(Text(), "00-11");
}

// Cut, Delete and Paste chosen from the menu must follow the mask rules of the keys, including the
// untouched clipboard after a cut.
TEST_F(MaskedEditTest, ContextMenuCommandsAreTheSameRequests) {
    ASSERT_TRUE(m_edit.SetMask(kDashMask));
    // Builds a new menu for each command, since the enabled state belongs to the selection at the
    // time the menu is made. The checks are EXPECT so that a failure still reaches the delete
    // below; the menu belongs to the caller.
    auto trigger = [this](const char* name) {
        QMenu* menu = m_edit.CreateContextMenu();
        QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(action, nullptr) << name;
        if (action != nullptr) {
            EXPECT_TRUE(action->isEnabled()) << name;
            action->trigger();
        }
        delete menu;
    };
    m_edit.setText(QStringLiteral("00-1A-2B-3C"));
    // The second argument is a length: 5 characters from 3, so 3 to 8, with 3C still behind it.
    // The cut therefore zeroes instead of deleting.
    m_edit.setSelection(3, 5);
    trigger("edit-cut");
    EXPECT_EQ(Text(), "00-00-00-3C");
    EXPECT_EQ(ClipboardText(), kUntouched);

    // Positions 9 to 11 are the last two, so Delete removes them and the dash before them remains.
    m_edit.setSelection(9, 2);
    trigger("edit-delete");
    EXPECT_EQ(Text(), "00-00-00-");

    // Emptied first, so that the paste has the whole mask to fill.
    m_edit.setText(QString());
    QGuiApplication::clipboard()->setText(QStringLiteral("00:1a:2b:3c:4d:5e"));
    trigger("edit-paste");
    EXPECT_EQ(Text(), "00-1A-2B-3C-4D-5E");

    // No undo or redo in the menu: they would restore texts behind the mask.
    QMenu* menu = m_edit.CreateContextMenu();
    for (const QAction* action : menu->actions()) {
        // A substring search, because a menu label may carry a mnemonic sign or a shortcut around
        // the word.
        EXPECT_FALSE(action->text().contains(QStringLiteral("Undo")));
        EXPECT_FALSE(action->text().contains(QStringLiteral("Redo")));
    }
    // With nothing selected, Cut and Delete are offered greyed.
    m_edit.setCursorPosition(0);
    // The first menu was made while the paste still had its selection, so a new one is needed to
    // see the state without one.
    delete menu;
    menu = m_edit.CreateContextMenu();
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("edit-cut"))->isEnabled());
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("edit-delete"))->isEnabled());
    delete menu;
}

TEST_F(MaskedEditTest, InputMethodDropsAndMiddleClickDoNotBypassTheMask) {
    ASSERT_TRUE(m_edit.SetMask(kDashMask));
    // With input methods and drops turned off on the widget, Qt does not offer these ways in at
    // all; the events sent below check the handling of one that arrives regardless.
    EXPECT_FALSE(m_edit.testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_FALSE(m_edit.acceptDrops());

    // Committed text that still arrives goes through the mask one character
    // at a time; composition shows nothing.
    QInputMethodEvent preedit(QStringLiteral("zz"), {});
    // Sent straight to the widget, which skips the attribute checked above.
    QCoreApplication::sendEvent(&m_edit, &preedit);
    EXPECT_EQ(Text(), "");
    QInputMethodEvent commit;
    // One character at a time: 0 is taken, z is refused, 1 is taken, the colon does not match the
    // dash due at position 2 and is refused, and a brings that dash along, giving 01-A.
    commit.setCommitString(QStringLiteral("0z1:a"));
    QCoreApplication::sendEvent(&m_edit, &commit);
    EXPECT_EQ(Text(), "01-A");

    // So does one key press carrying several characters.
    m_edit.setText(QString());
    QKeyEvent several(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("0a1"));
    // The third character meets the dash at position 2, so 0a1 becomes 0A-1, the same as three
    // separate keys.
    QCoreApplication::sendEvent(&m_edit, &several);
    EXPECT_EQ(Text(), "0A-1");

    // Only some platforms, X11 among them, have a separate selection clipboard that a middle click
    // pastes from; elsewhere this step is skipped.
    if (QGuiApplication::clipboard()->supportsSelection()) {
        QGuiApplication::clipboard()->setText(QStringLiteral("zz"), QClipboard::Selection);
        QTest::mouseClick(&m_edit, Qt::MiddleButton);
        // Still the text of the key press above. Had zz been laid over the mask, the text would
        // have changed.
        EXPECT_EQ(Text(), "0A-1");
    }
}

// The full Ethernet page's MAC field is one, built from the template alone.
TEST_F(MaskedEditTest, EthernetPageMacFieldTypesItsDashes) {
    CDialogBase page(IDD_ETHERNET_FULL);
    ASSERT_TRUE(page.Create());
    auto* mac = page.GetControl<CMaskedEdit>(IDC_FULL_MAC);
    ASSERT_NE(mac, nullptr);
    // Replaces the colon mask a new control starts with, so that the typed digits get dashes.
    ASSERT_TRUE(mac->SetMask(kDashMask));
    page.ShowWindow(true);
    // The page must be on screen before its field is given the focus and keys.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    mac->setFocus();
    TypeKeys(mac, "021a2b3c4d5e");
    EXPECT_EQ(page.GetDlgItemText(IDC_FULL_MAC), "02-1A-2B-3C-4D-5E");
    EXPECT_TRUE(page.grab().toImage().save(ScreenshotPath("ethernet-full-mac-typed")));
    // A whole address set through the dialog, not typed, must arrive in the same control
    // unchanged.
    page.SetDlgItemText(IDC_FULL_MAC, "00-11-22-33-44-55");
    EXPECT_EQ(mac->text().toStdString(), "00-11-22-33-44-55");
    EXPECT_EQ(page.GetDlgItemInt(IDC_FULL_MAC), 0);
}

} // namespace
