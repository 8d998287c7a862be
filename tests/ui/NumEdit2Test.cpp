// The numeric edit, typed into through real key events with the real
// clipboard: a keystroke leaving no number puts the old value back selected
// and drops the keys queued behind it, a number out of range is pulled to the
// nearest bound, a lone sign waits, Enter is swallowed; the number syntax of
// the C library without its hexadecimal, infinity and NaN forms.

#include "KeyStrokes.h"
#include "UiTest.h"

#include "i18n/Translator.h"
#include "platform/DialogBase.h"
#include "res/DialogTemplates.h"
#include "ui/controls/MaskedEdit.h"
#include "ui/controls/NumEdit2.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Types into number fields through synthetic key events and compares the text read back here, the
// selection and the parsed values. A typed character is first inserted by the platform's edit and
// then checked: the text stays, is pulled to a bound, or gives way to the previous number. Integer
// and decimal kinds have ranges of their own, and the tests move between them on one control. The
// second half puts the numeric and the masked edit into a dialog built from a template and checks
// Enter, text access and translation there.
std::string TextOf(const QLineEdit& edit) {
    return edit.text().toStdString();
}

// cursor tells which end of the selection the caret is at; with no selection the three are equal.
struct Selection {
    int start;
    int end;
    int cursor;
};

// QLineEdit has no start or end to report without a selection, so the caret position stands in for
// both.
Selection SelectionOf(const QLineEdit& edit) {
    if (!edit.hasSelectedText()) {
        return {edit.cursorPosition(), edit.cursorPosition(), edit.cursorPosition()};
    }
    return {edit.selectionStart(), edit.selectionEnd(), edit.cursorPosition()};
}

class NumEdit2Test : public CUiTest {
protected:
    // Type and range come first because a new control's integer range is 0 to -1, which no number
    // satisfies. Tests that do not set a range of their own run with integers from 0 to 600.
    NumEdit2Test() {
        m_edit.SetType(CNumEdit2::kInteger);
        m_edit.SetRange(0, 600);
        m_edit.resize(80, 24);
        m_edit.show();
        m_edit.activateWindow();
        m_edit.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_edit));
    }

    // setText does not go through the check of typed keys, so a test can start from a text such as
    // 45abc that typing would refuse.
    void Start(const char* text, int anchor, int caret) {
        m_edit.setText(QString::fromLatin1(text));
        if (anchor == caret) {
            m_edit.setCursorPosition(caret);
        } else {
            m_edit.setSelection(anchor, caret - anchor);
        }
        // Lets anything a rejected key of the step before left in the queue run out, so it cannot
        // swallow the next keys.
        ProcessPostedEvents();
    }

    // Posts key presses at once, as keys typed faster than they are handled.
    void PostKeys(const std::vector<std::pair<Qt::Key, QString>>& keys) {
        for (const auto& [key, text] : keys) {
            // Qt takes ownership of a posted event and deletes it after delivery, so it must come
            // from new and is not freed here. Nothing is delivered until the events are processed,
            // which is what lets the keys pile up.
            QCoreApplication::postEvent(&m_edit,
                                        new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        }
    }

    CNumEdit2 m_edit;
};

// Rows are filled in by position, so a new field belongs at the end, with a default. The defaults
// make the short rows start from 45 with the caret behind it and the range 0 to 600.
struct TypingCase {
    const char* name;
    const char* keys;
    const char* expected;
    // The selection afterwards; the cursor stands at its end.
    int start;
    int end;
    const char* text = "45";
    int anchor = 2;
    int caret = 2;
    int lower = 0;
    int upper = 600;
    // Read only by the test of the editing keys; null there means an ordinary word that is no
    // number.
    const char* clipboard = nullptr;
};

// Every row checks the text after its last key, but the rule applies after each one: 67 behind 45
// first gives 456, which stays, then 4567, which becomes 600.
TEST_F(NumEdit2Test, TypingKeepsANumberInTheRange) {
    // The value that comes back is the one before the rejected key, not the one the row began
    // with: two Backspaces on 45 end at 4. A lone sign holds no number to return to, so a letter
    // after it shows the lower bound. Text in range stays as typed, so 1e2 is kept as such, while
    // a rejected key rewrites 12.7 as the integer 12. Bounds apply at once: 2 in an empty field
    // with 10 to 255 is already 10.
    const std::vector<TypingCase> cases{
        {"6 at the end gives 456, inside 0 to 600: it stays", "6", "456", 3, 3},
        {"one more digit gives 4567, which becomes 600", "67", "600", 3, 3},
        {"a letter at the end puts 45 back, selected", "a", "45", 0, 2},
        {"a letter at the start puts 45 back, selected", "x", "45", 0, 2, "45", 0, 0},
        {"a sign inside puts 45 back", "+", "45", 0, 2, "45", 1, 1},
        {"Backspace once gives 4", "{BS}", "4", 1, 1},
        {"Backspace twice: the empty text is no number, 4 comes back selected", "{BS}{BS}", "4", 0,
         1},
        {"a lone minus over the whole text stays", "-", "-", 1, 1, "45", 0, 2},
        {"then 5 gives -5, which becomes 0", "-5", "0", 1, 1, "45", 0, 2},
        {"a letter after the lone minus shows the lower bound, selected", "-a", "0", 0, 1, "45", 0,
         2},
        {"a lone plus stays too", "+", "+", 1, 1, "45", 0, 2},
        {"spaces never appear", " {SPACE}", "45", 1, 1, "45", 1, 1},
        {"Enter does nothing", "{ENTER}", "45", 2, 2},
        {"7 after 45 with 10 to 255 gives 457 and then 255", "7", "255", 3, 3, "45", 2, 2, 10, 255},
        {"2 into an empty field with 10 to 255 becomes 10 at once", "2", "10", 2, 2, "", 0, 0, 10,
         255},
        {"12.7 typed stays as typed", "12.7", "12.7", 4, 4, "", 0, 0},
        {"1e2 stays as typed", "e", "1e2", 2, 2, "12", 1, 1},
        {"an exponent letter without digits is not yet a number", "e", "1", 0, 1, "1", 1, 1},
        {"a second point is no number: the integer value comes back", ".", "12", 0, 2, "12.7", 4,
         4},
        {"digits replace a selection", "59", "59", 2, 2, "45", 0, 2},
        {"a bound itself is in the range", "0", "600", 3, 3, "60", 2, 2},
        {"Alt with digits and a letter types nothing", "{A-0}{A-0}{A-X}", "60", 2, 2, "60", 2, 2},
        {"Meta with a digit types nothing", "{M-5}", "60", 2, 2, "60", 2, 2},
        {"Alt with a minus over the text types nothing", "{A-MINUS}", "60", 0, 2, "60", 0, 2},
        {"Ctrl+Alt with a digit types nothing", "{^A-0}", "60", 2, 2, "60", 2, 2},
        {"Alt+Backspace, the platform's undo, deletes nothing", "{A-BS}", "60", 2, 2, "60", 2, 2},
    };
    for (const TypingCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The range is set before the text, so that the keys are judged by the row's own bounds.
        m_edit.SetRange(row.lower, row.upper);
        Start(row.text, row.anchor, row.caret);
        TypeKeys(&m_edit, row.keys);
        EXPECT_EQ(TextOf(m_edit), row.expected);
        const Selection selection = SelectionOf(m_edit);
        EXPECT_EQ(selection.start, row.start);
        EXPECT_EQ(selection.end, row.end);
        // Whether text was kept, clamped or put back selected, the cursor always ends at the right
        // end.
        EXPECT_EQ(selection.cursor, row.end);
    }
    // The keypad's digits are typed digits.
    m_edit.SetRange(0, 600);
    Start("45", 2, 2);
    // Keypad digits arrive with a modifier set, which must not be treated like Alt, Ctrl or Meta.
    QTest::keyClick(&m_edit, Qt::Key_6, Qt::KeypadModifier);
    EXPECT_EQ(TextOf(m_edit), "456");
}

// Ctrl with a letter reaches the platform's edit as a typed character, so
// paste, cut and undo by key are checked like one; Delete is not, until the
// next typed key.
TEST_F(NumEdit2Test, EditingKeysAreCheckedAsTheyArriveAsCharacters) {
    // The check looks at the text as a whole, however it came about. Ctrl+A on 45abc therefore
    // replaces it: neither the text now nor the text before is a number, so the lower bound 0
    // appears. Two Deletes empty 45 unchecked, and the 7 typed next makes a valid 7, so nothing
    // needs to be put back.
    const std::vector<TypingCase> cases{
        {"Ctrl+V of abc puts 45 back, selected", "{^V}", "45", 0, 2, "45", 2, 2, 0, 600, "abc"},
        {"Ctrl+V of 12.7 over the text is kept", "{^V}", "12.7", 4, 4, "45", 0, 2, 0, 600, "12.7"},
        {"Ctrl+V of 9999 is pulled to 600", "{^V}", "600", 3, 3, "45", 0, 2, 0, 600, "9999"},
        {"Ctrl+X of the whole text leaves no number: 45 comes back", "{^X}", "45", 0, 2, "45", 0,
         2},
        {"Ctrl+Z back to a lone sign's empty text shows the lower bound", "-{^Z}", "0", 0, 1, "", 0,
         0, 0, 600},
        {"Ctrl+Z back to a number keeps it", "5{^Z}", "4", 1, 1, "4", 1, 1},
        {"Ctrl+A checks an unchecked text", "{^A}", "0", 0, 1, "45abc", 5, 5},
        {"Delete is not checked: the field can be emptied", "{DEL}{DEL}", "", 0, 0, "45", 0, 0},
        {"after an unchecked change the next typed key checks it", "{DEL}{DEL}7", "7", 1, 1, "45",
         0, 0},
        {"an unchecked text and a typed key: the lower bound, selected", "1", "0", 0, 1, "45abc", 5,
         5},
        {"caret keys are not checked", "{LEFT}", "45abc", 4, 4, "45abc", 5, 5},
    };
    for (const TypingCase& row : cases) {
        SCOPED_TRACE(row.name);
        m_edit.SetRange(row.lower, row.upper);
        // Set for each row, because Ctrl+X and Ctrl+V rows share the one system clipboard.
        QGuiApplication::clipboard()->setText(
            QString::fromLatin1(row.clipboard != nullptr ? row.clipboard : "clipboard"));
        Start(row.text, row.anchor, row.caret);
        TypeKeys(&m_edit, row.keys);
        EXPECT_EQ(TextOf(m_edit), row.expected);
        const Selection selection = SelectionOf(m_edit);
        EXPECT_EQ(selection.start, row.start);
        EXPECT_EQ(selection.end, row.end);
        EXPECT_EQ(selection.cursor, row.end);
    }
}

// Every other road text comes in by is checked as Ctrl+V is, or refused: a
// paste that skipped the check could leave 99999 in a field of 0 to 65535.
TEST_F(NumEdit2Test, EveryPasteIsCheckedAsCtrlVAndDropsAreRefused) {
    enum class Road { ContextMenu, ShiftInsert, InputMethod, Drop };
    struct Case {
        const char* name;
        Road road;
        const char* pasted;
        const char* expected;
        bool selected; // the whole text selected afterwards (the old value put back)
    };
    const Case cases[] = {
        {"menu Paste of abc puts 45 back", Road::ContextMenu, "abc", "45", true},
        {"menu Paste of 9999 is pulled to 600", Road::ContextMenu, "9999", "600", false},
        {"menu Paste of 7 is typed", Road::ContextMenu, "7", "457", false},
        {"Shift+Insert of abc puts 45 back", Road::ShiftInsert, "abc", "45", true},
        {"Shift+Insert of 99999 is pulled to 600", Road::ShiftInsert, "99999", "600", false},
        {"an input method's 9999 is pulled to 600", Road::InputMethod, "9999", "600", false},
        {"a dropped 9999 is refused whole", Road::Drop, "9999", "45", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start("45", 2, 2);
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
        switch (c.road) {
        case Road::ContextMenu: {
            // The menu the user gets: the edit's own, from its context-menu event.
            QMenu* shown = nullptr;
            QTimer::singleShot(0, [&] {
                shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!shown)
                    return;
                if (auto* paste = shown->findChild<QAction*>(QStringLiteral("edit-paste")))
                    paste->trigger();
                shown->close();
            });
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(4, 4),
                                   m_edit.mapToGlobal(QPoint(4, 4)));
            QCoreApplication::sendEvent(&m_edit, &menu);
            ProcessPostedEvents();
            ASSERT_NE(shown, nullptr) << "the menu opened";
            break;
        }
        case Road::ShiftInsert:
            QTest::keyClick(&m_edit, Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case Road::InputMethod: {
            QInputMethodEvent commit;
            commit.setCommitString(QString::fromLatin1(c.pasted));
            QCoreApplication::sendEvent(&m_edit, &commit);
            break;
        }
        case Road::Drop: {
            QMimeData data;
            data.setText(QString::fromLatin1(c.pasted));
            QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(&m_edit, &enter);
            EXPECT_FALSE(enter.isAccepted());
            QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&m_edit, &drop);
            break;
        }
        }
        ProcessPostedEvents();
        EXPECT_EQ(TextOf(m_edit), c.expected);
        EXPECT_EQ(m_edit.hasSelectedText(), c.selected);
    }
}

// After a rejection the old number is selected, so a digit already on its way would replace it.
// Dropping the typed characters still queued keeps the number until the user has seen it.
TEST_F(NumEdit2Test, KeysQueuedBehindARejectedOneAreDropped) {
    Start("45", 2, 2);
    // A letter, then digits typed quickly after it: the digits are dropped.
    PostKeys({{Qt::Key_A, QStringLiteral("a")},
              {Qt::Key_7, QStringLiteral("7")},
              {Qt::Key_8, QStringLiteral("8")},
              {Qt::Key_Backspace, QString(QChar(8))}});
    // Delivers the keys in order: the a is refused and 45 comes back selected, then 7, 8 and
    // Backspace are discarded. If they were handled, the 7 would overwrite the selection.
    ProcessPostedEvents();
    EXPECT_EQ(TextOf(m_edit), "45");
    EXPECT_EQ(m_edit.selectedText().toStdString(), "45");

    // Once they are gone, typing works again.
    TypeKeys(&m_edit, "3");
    EXPECT_EQ(TextOf(m_edit), "3");

    // A caret key queued behind the letter is not dropped; the digit after
    // it is.
    Start("45", 2, 2);
    PostKeys({{Qt::Key_A, QStringLiteral("a")},
              {Qt::Key_Home, QString()},
              {Qt::Key_9, QStringLiteral("9")}});
    // Home gets through and moves the caret to 0, which clears the selection, but it does not end
    // the dropping: the 9 behind it is still lost.
    ProcessPostedEvents();
    EXPECT_EQ(TextOf(m_edit), "45");
    EXPECT_FALSE(m_edit.hasSelectedText());
    EXPECT_EQ(m_edit.cursorPosition(), 0);
    TypeKeys(&m_edit, "1");
    // Inserted at the caret Home had set, so 1 before 45 gives 145, which is within 600.
    EXPECT_EQ(TextOf(m_edit), "145");

    // One press carrying several characters is several typed characters:
    // those after a rejected one are dropped like queued keys.
    Start("45", 2, 2);
    QKeyEvent several(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("7a8"));
    // The 7 is accepted and gives 457, the a is refused and brings 457 back selected, and the 8 is
    // dropped. The number restored is thus the one from the middle of the same key press.
    QCoreApplication::sendEvent(&m_edit, &several);
    ProcessPostedEvents();
    EXPECT_EQ(TextOf(m_edit), "457");
    EXPECT_EQ(m_edit.selectedText().toStdString(), "457");

    // Keys queued before nothing was rejected are all handled.
    Start("", 0, 0);
    PostKeys({{Qt::Key_1, QStringLiteral("1")},
              {Qt::Key_2, QStringLiteral("2")},
              {Qt::Key_3, QStringLiteral("3")}});
    ProcessPostedEvents();
    EXPECT_EQ(TextOf(m_edit), "123");
}

// Dropping queued keys must not swallow navigation: a Tab waiting behind the rejected letter still
// has to leave the field.
TEST_F(NumEdit2Test, QueuedTabStillMovesTheFocus) {
    QWidget window;
    auto* edit = new CNumEdit2(&window);
    edit->SetType(CNumEdit2::kInteger);
    edit->SetRange(0, 600);
    edit->setGeometry(0, 0, 80, 24);
    // Created after the edit, which puts it next in Qt's tab order.
    auto* next = new QLineEdit(&window);
    next->setGeometry(0, 30, 80, 24);
    window.show();
    window.activateWindow();
    // Waits for an active window, not merely a visible one, because hasFocus is true only inside
    // the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ProcessPostedEvents();
    ASSERT_TRUE(edit->hasFocus());
    edit->setText(QStringLiteral("45"));
    QCoreApplication::postEvent(edit,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    ProcessPostedEvents();
    EXPECT_EQ(edit->text().toStdString(), "45");
    EXPECT_TRUE(next->hasFocus());
}

// The text as a whole must be a number in C syntax, with blanks allowed around it; only then is
// the range looked at. The integer kind compares just the leading integer, so one text can get
// different codes for the two kinds.
TEST_F(NumEdit2Test, ValidateReadsTheNumberAsTheCLibraryDoes) {
    struct ValidateCase {
        const char* text;
        int integerCode; // integer kind, 0 to 600
        int decimalCode; // ValidateText, -10.5 to 10.5
    };
    constexpr int ok = CNumEdit2::kValid;
    constexpr int out = CNumEdit2::kOutOfRange;
    constexpr int nan = CNumEdit2::kNotANumber;
    constexpr int sign = CNumEdit2::kLoneSign;
    // Traces: 600.9 counts as 600 for integers and passes. 1e39 reads as the integer 1 and passes
    // too, but as a decimal it lies far outside the range. 1e-400 is too small for a double and
    // becomes 0, which is in range. 99999999999 does not fit an int and is out of range for both.
    // 1e and 1e+ have no exponent digits, so part of the text is left over and it is no number.
    const std::vector<ValidateCase> cases{
        {"45", ok, out},
        {"-", sign, sign},
        {"+", sign, sign},
        {"", nan, nan},
        {".", nan, nan},
        {"-.", nan, nan},
        {"12.7", ok, out},
        {"1e2", ok, out},
        {"1E-2", ok, ok},
        {".5", ok, ok},
        {"-.5", ok, ok},
        {"5.", ok, ok},
        {"  12  ", ok, out},
        {"\t7\n", ok, ok},
        {"12a", nan, nan},
        {"1e", nan, nan},
        {"1e+", nan, nan},
        {"++1", nan, nan},
        {"1,5", nan, nan},
        {"1 2", nan, nan},
        {"0x10", nan, nan},
        {"0x1p3", nan, nan},
        {"inf", nan, nan},
        {"-infinity", nan, nan},
        {"nan", nan, nan},
        {"601", out, out},
        {"600", ok, out},
        {"600.9", ok, out},
        {"0", ok, ok},
        {"-0", ok, ok},
        {"-1", out, ok},
        {"-10.5", out, ok},
        {"-10.51", out, out},
        {"10.5", ok, ok},
        {"99999999999", out, out},
        {"1e39", ok, out},
        {"-1e39", out, out},
        {"1e-400", ok, ok},
    };
    // The float arguments select the decimal range; the integer range 0 to 600 from the fixture
    // stays. The control is still of the integer kind, so Validate uses the one and ValidateText
    // the other.
    m_edit.SetRange(-10.5f, 10.5f);
    for (const ValidateCase& row : cases) {
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        m_edit.setText(QString::fromLatin1(row.text));
        EXPECT_EQ(m_edit.Validate(), row.integerCode);
        EXPECT_EQ(m_edit.ValidateText(row.text), row.decimalCode);
    }
}

// Checked reading gives the lower bound whenever the text is no number or out of range. Raw
// reading takes what stands at the front of the text and ignores the range.
TEST_F(NumEdit2Test, ValuesReadCheckedAndRaw) {
    struct ValueCase {
        const char* text;
        int value;       // GetInt, integer kind 10 to 600
        int raw;         // GetIntRaw
        double floatRaw; // GetFloatRaw, decimal lower bound -5
    };
    // Traces: 1e2 is 1 as an integer, below 10, so GetInt gives 10, while the decimal reading
    // gives 100. In 42x the raw calls find 42, but the text as a whole is no number and GetInt
    // gives 10. Without any leading number GetIntRaw gives 0 and GetFloatRaw its lower bound -5.
    // Integers too large for an int stop at INT_MAX or INT_MIN.
    const std::vector<ValueCase> cases{
        {"45", 45, 45, 45.0},
        {"12.7", 12, 12, 12.7},
        {"1e2", 10, 1, 100.0},
        {"700", 10, 700, 700.0},
        {"-3", 10, -3, -3.0},
        {"abc", 10, 0, -5.0},
        {"", 10, 0, -5.0},
        {"-", 10, 0, -5.0},
        {" 42x", 10, 42, 42.0},
        {".5", 10, 0, 0.5},
        {"99999999999", 10, INT_MAX, 99999999999.0},
        {"-99999999999", 10, INT_MIN, -99999999999.0},
        {"0x1A", 10, 0, 0.0},
    };
    // Two overloads, two separate ranges: the int call leaves the decimal bounds alone and the
    // float call the integer ones, so both columns of the table hold at once.
    m_edit.SetRange(10, 600);
    m_edit.SetRange(-5.0f, 1e6f);
    for (const ValueCase& row : cases) {
        SCOPED_TRACE(row.text);
        m_edit.setText(QString::fromLatin1(row.text));
        EXPECT_EQ(m_edit.GetInt(), row.value);
        EXPECT_EQ(m_edit.GetIntRaw(), row.raw);
        EXPECT_DOUBLE_EQ(m_edit.GetFloatRaw(), row.floatRaw);
    }
    // GetFloat is the checked decimal value.
    m_edit.SetType(CNumEdit2::kDecimal);
    m_edit.setText(QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(m_edit.GetFloat(), 2.5);
    m_edit.setText(QStringLiteral("2e7"));
    // 2e7 is above the upper bound of 1e6, yet the lower bound comes back: reading does not clamp
    // to the nearer bound as typing does.
    EXPECT_DOUBLE_EQ(m_edit.GetFloat(), -5.0);
    m_edit.setText(QStringLiteral("x"));
    EXPECT_DOUBLE_EQ(m_edit.GetFloat(), -5.0);
}

// Values set by the program are refused with false and the text stays, where typed ones would be
// pulled to the nearest bound. The bounds themselves are accepted.
TEST_F(NumEdit2Test, SetIntAndSetFloatRefuseValuesOutsideTheRange) {
    m_edit.SetRange(10, 255);
    m_edit.setText(QStringLiteral("45"));
    EXPECT_FALSE(m_edit.SetInt(9));
    EXPECT_FALSE(m_edit.SetInt(256));
    EXPECT_EQ(TextOf(m_edit), "45");
    EXPECT_TRUE(m_edit.SetInt(255));
    EXPECT_EQ(TextOf(m_edit), "255");
    EXPECT_EQ(m_edit.cursorPosition(), 3);
    EXPECT_FALSE(m_edit.hasSelectedText());

    // A new control's integer range is empty: nothing can be set.
    CNumEdit2 fresh;
    // Both start at values that the call must change, so a GetRange that wrote nothing would be
    // noticed.
    int lower = 1;
    int upper = 1;
    fresh.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, -1);
    // With the lower bound above the upper one, even 0 lies outside.
    EXPECT_FALSE(fresh.SetInt(0));
    float lowerFloat = 0;
    float upperFloat = 0;
    fresh.GetRange(lowerFloat, upperFloat);
    EXPECT_EQ(lowerFloat, -FLT_MAX);
    EXPECT_EQ(upperFloat, FLT_MAX);

    // Sets the decimal bounds from whole numbers. The -2 accepted below is outside the 10 to 255
    // set earlier, which shows that SetIntAsFloat goes by the decimal range.
    m_edit.SetRangeAsFloat(-2, 3);
    EXPECT_FALSE(m_edit.SetFloat(3.01));
    EXPECT_FALSE(m_edit.SetFloat(-2.5));
    EXPECT_FALSE(m_edit.SetIntAsFloat(4));
    EXPECT_EQ(TextOf(m_edit), "255");
    EXPECT_TRUE(m_edit.SetIntAsFloat(-2));
    EXPECT_EQ(TextOf(m_edit), "-2");
}

// The number of decimals is kept in the control and only grows as values pass through, so the rows
// depend on their order: 7.0 needs none but still gets the two that 2.25 brought.
TEST_F(NumEdit2Test, GetFormatGrowsTheDecimalsToWhatPercentGShows) {
    struct FormatCase {
        double value;
        const char* format; // with the decimals left from the rows before
    };
    // The count is the characters behind the point in the %G text, exponent included. 1.5E-05 has
    // 5E-05 there, which makes 5, and 1.23457E+08 has 23457E+08, which makes 9.
    const std::vector<FormatCase> cases{
        {3.0, "%.0f"},         {1.5, "%.1f"},   {2.25, "%.2f"},
        {7.0, "%.2f"},         {0.125, "%.3f"}, {1.5e-05, "%.5f"}, // "1.5E-05"
        {1.0 / 3.0, "%.6f"},                                       // "0.333333"
        {123456789.0, "%.9f"},                                     // "1.23457E+08"
        {2.5, "%.9f"},
    };
    for (const FormatCase& row : cases) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(m_edit.GetFormat(row.value), row.format);
    }
    // An explicit call is what lowers the count again, here from 9 to 1.
    m_edit.SetDecimals(1);
    EXPECT_EQ(m_edit.GetFormat(4.0), "%.1f");
}

TEST_F(NumEdit2Test, DecimalKindTypesFixedPointNumbers) {
    m_edit.SetType(CNumEdit2::kDecimal);
    m_edit.SetRange(-10.5f, 10.5f);
    Start("", 0, 0);
    TypeKeys(&m_edit, "1.25");
    EXPECT_EQ(TextOf(m_edit), "1.25");
    // Raised from the typed text, whose two decimals shape the bounds written next.
    EXPECT_EQ(m_edit.GetDecimals(), 2);
    // Above the range: the upper bound, with the decimals so far.
    TypeKeys(&m_edit, "{HOME}9");
    // The 9 in front makes 91.25, above 10.5, and the bound is written with two decimals as 10.50.
    EXPECT_EQ(TextOf(m_edit), "10.50");
    // No number: the value before, selected.
    TypeKeys(&m_edit, "{END}x");
    EXPECT_EQ(TextOf(m_edit), "10.50");
    EXPECT_EQ(m_edit.selectedText().toStdString(), "10.50");
    TypeKeys(&m_edit, "-20");
    // The minus replaces the selected text and waits, -2 is in range, and -20 is pulled to the
    // lower bound.
    EXPECT_EQ(TextOf(m_edit), "-10.50");
}

// A process locale that writes a decimal comma, compiled for the test.
class CCommaLocale {
public:
    // Compiles the locale into a temporary folder, so the test does not depend on which locales
    // the machine has installed. Any step that fails returns early and leaves m_active false for
    // the test to check.
    CCommaLocale() {
        if (!m_folder.isValid()) {
            return;
        }
        const QString path = m_folder.path() + QStringLiteral("/de_DE.UTF-8");
        // A program that cannot be started also gives a non-zero result, so a missing localedef
        // ends here too.
        if (QProcess::execute(QStringLiteral("localedef"),
                              {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                               QStringLiteral("UTF-8"), path}) != 0) {
            return;
        }
        // Must come before setlocale, which searches the folder named by LOCPATH. Only LC_NUMERIC
        // is switched, so messages and character handling stay as they are.
        setenv("LOCPATH", m_folder.path().toLocal8Bit().constData(), 1);
        m_active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    // The locale belongs to the whole process, so it is set back to C even when an assertion
    // leaves the test early. The folder is removed after this body has run.
    ~CCommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }
    // A copy would switch the locale back when it is destroyed, while the first object still
    // counts as active.
    CCommaLocale(const CCommaLocale&) = delete;
    CCommaLocale& operator=(const CCommaLocale&) = delete;

    bool IsActive() const { return m_active; }

private:
    QTemporaryDir m_folder;
    bool m_active = false;
};

// A comma locale changes how strtod reads and printf writes. The control must go on using the
// point in both directions, whatever the process has set.
TEST_F(NumEdit2Test, TheProcessLocaleDoesNotChangeTheNumbers) {
    const CCommaLocale comma;
    ASSERT_TRUE(comma.IsActive()) << "localedef could not build de_DE.UTF-8";
    // Proves that the C library really reads a comma now; without this the checks below would pass
    // under the C locale and show nothing.
    ASSERT_DOUBLE_EQ(std::strtod("1,5", nullptr), 1.5) << "the comma locale is in force";

    m_edit.SetType(CNumEdit2::kDecimal);
    m_edit.SetRange(-10.0f, 10.0f);
    EXPECT_EQ(m_edit.ValidateText("1.5"), CNumEdit2::kValid);
    EXPECT_EQ(m_edit.ValidateText("1,5"), CNumEdit2::kNotANumber);
    // Also raises the number of decimals to two, which is why 2.5 and 3.5 appear below as 2.50 and
    // 3.50.
    EXPECT_EQ(m_edit.GetFormat(0.25), "%.2f");
    EXPECT_TRUE(m_edit.SetFloat(2.5));
    EXPECT_EQ(TextOf(m_edit), "2.50");
    Start("", 0, 0);
    TypeKeys(&m_edit, "3.5,");
    // 3.5 stays as typed until the comma arrives. The comma leaves no number, so the old value is
    // written back with two decimals.
    EXPECT_EQ(TextOf(m_edit), "3.50");
    EXPECT_DOUBLE_EQ(m_edit.GetFloat(), 3.5);
}

// A step count multiplies the step size and is added to the current value. The integer call
// refuses a result outside the range, while the decimal call stops at the bound.
TEST_F(NumEdit2Test, StepsMoveTheValueWithinTheRange) {
    m_edit.SetRange(0, 600);
    m_edit.SetStep(5);
    EXPECT_FLOAT_EQ(m_edit.GetStep(), 5.0f);
    m_edit.setText(QStringLiteral("45"));
    // 45 plus 2 times 5.
    m_edit.StepInt(2);
    EXPECT_EQ(TextOf(m_edit), "55");
    // 55 plus 200 times 5 would be 1055, above 600, so the text stays.
    m_edit.StepInt(200); // would leave the range: refused
    EXPECT_EQ(TextOf(m_edit), "55");
    m_edit.SetStep(2.5f);
    m_edit.StepInt(1); // 2.5 truncated
    EXPECT_EQ(TextOf(m_edit), "57");
    m_edit.setText(QStringLiteral("abc"));
    m_edit.StepInt(1); // from the lower bound
    // The text is no number, so the step starts from the lower bound 0 and adds the truncated 2.
    EXPECT_EQ(TextOf(m_edit), "2");

    m_edit.SetType(CNumEdit2::kDecimal);
    m_edit.SetRange(0.0f, 10.0f);
    m_edit.SetStep(0.5f);
    m_edit.SetDecimals(1);
    m_edit.setText(QStringLiteral("9.5"));
    // 9.5 plus 3 times 0.5 would be 11 and stops at 10. The text shows one decimal because
    // SetDecimals asked for it.
    m_edit.StepFloat(3);
    EXPECT_EQ(TextOf(m_edit), "10.0");
    m_edit.StepFloat(-100);
    EXPECT_EQ(TextOf(m_edit), "0.0");
}

// Messages are off in a new control. Switching them on adds a box for each correction but does not
// change the correction, as the 600 at the end shows.
TEST_F(NumEdit2Test, ErrorMessagesOnlyWhenSwitchedOn) {
    EXPECT_FALSE(m_edit.GetShowErrors());
    Start("45", 2, 2);
    TypeKeys(&m_edit, "a");
    TypeKeys(&m_edit, "{END}9");
    EXPECT_EQ(m_boxes.Count(), 0u);

    m_edit.SetShowErrors(true);
    Start("45", 2, 2);
    TypeKeys(&m_edit, "a");
    Start("65", 2, 2);
    // 650 is above 600, so this key gives the range message, while the letter before gave the one
    // about characters.
    TypeKeys(&m_edit, "0");
    const auto boxes = m_boxes.Requests();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Characters must be a number.\n");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Error);
    EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::Ok);
    // The boxes come in the order of the keys; the recorder answers them at once, so typing is not
    // held up.
    EXPECT_EQ(boxes[1].text, "Given value is out of range.\n");
    EXPECT_EQ(TextOf(m_edit), "600");
}

// --- In a window -------------------------------------------------------------

enum : int {
    // Private to this file's demo dialog; the OK and Cancel buttons use the common IDOK and
    // IDCANCEL.
    IDC_DEMO_MAC_LABEL = 1101,
    IDC_DEMO_MAC = 1102,
    IDC_DEMO_PORT_LABEL = 1103,
    IDC_DEMO_PORT = 1104,
};

// The last member of the two edit entries names the control class to build; entries without one
// get the plain control of their kind. Both edits are tab stops, and OK is the default button,
// which the Enter test relies on.
constexpr std::array kDemoControls{
    DialogControl{IDC_DEMO_MAC_LABEL, ControlKind::Label, "MAC Address", {8, 10, 60, 8}},
    DialogControl{IDC_DEMO_MAC,
                  ControlKind::Edit,
                  "",
                  {70, 8, 100, 12},
                  ControlStyle::kBorder | ControlStyle::kTabStop,
                  kClassMaskedEdit},
    DialogControl{IDC_DEMO_PORT_LABEL, ControlKind::Label, "Port", {8, 28, 60, 8}},
    DialogControl{IDC_DEMO_PORT,
                  ControlKind::Edit,
                  "",
                  {70, 26, 50, 12},
                  ControlStyle::kBorder | ControlStyle::kTabStop,
                  kClassNumEdit},
    DialogControl{IDOK,
                  ControlKind::PushButton,
                  "OK",
                  {70, 46, 50, 14},
                  ControlStyle::kDefault | ControlStyle::kTabStop},
    DialogControl{
        IDCANCEL, ControlKind::PushButton, "Cancel", {124, 46, 50, 14}, ControlStyle::kTabStop},
};

constexpr DialogTemplate kDemoTemplate{9201, "Controls",         180,          66, "MS Sans Serif",
                                       8,    DialogStyle::Popup, kDemoControls};

class ControlsWindowTest : public CUiTest {
protected:
    // Binds OK to a counter so that a press can be seen without the dialog closing. The controls
    // are fetched only after Create has built them.
    ControlsWindowTest() : m_window(kDemoTemplate) {
        m_window.BindCommand(IDOK, [this] { ++m_okCount; });
        EXPECT_TRUE(m_window.Create());
        m_window.ShowWindow(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_mac = m_window.GetControl<CMaskedEdit>(IDC_DEMO_MAC);
        m_port = m_window.GetControl<CNumEdit2>(IDC_DEMO_PORT);
        // A constructor cannot use ASSERT, so a missing control is merely skipped here; the tests
        // assert the pointers before they use them.
        if (m_port != nullptr) {
            m_port->SetType(CNumEdit2::kInteger);
            m_port->SetRange(0, 65535);
        }
        if (m_mac != nullptr) {
            m_mac->SetMask("##-##-##-##-##-##");
        }
    }

    CDialogBase m_window;
    // Both pointers refer to controls that belong to m_window and are not deleted here.
    CMaskedEdit* m_mac = nullptr;
    CNumEdit2* m_port = nullptr;
    int m_okCount = 0;
};

// Neither the demo dialog nor the two real pages register anything first; naming the class in the
// template has to be enough.
TEST_F(ControlsWindowTest, TemplatesBuildBothClassesWithoutRegistration) {
    ASSERT_NE(m_mac, nullptr);
    ASSERT_NE(m_port, nullptr);
    for (int pageId : {IDD_ETHERNET_FULL, IDD_ETHERNET_COMPACT}) {
        SCOPED_TRACE(pageId);
        CDialogBase page(pageId);
        ASSERT_TRUE(page.Create());
        int numEdits = 0;
        for (const DialogControl& control : page.GetTemplate()->controls) {
            // Checked before the string is built, as a std::string must not be constructed from a
            // null pointer.
            if (control.className == nullptr) {
                continue;
            }
            const std::string className = control.className;
            if (className == kClassNumEdit) {
                EXPECT_NE(page.GetControl<CNumEdit2>(control.id), nullptr) << control.id;
                ++numEdits;
            } else if (className == kClassMaskedEdit) {
                EXPECT_NE(page.GetControl<CMaskedEdit>(control.id), nullptr) << control.id;
            }
        }
        // Without a match the loop would have checked nothing and still passed, so at least one
        // numeric edit must have been found on each page.
        EXPECT_GT(numEdits, 0);
    }
    CDialogBase full(IDD_ETHERNET_FULL);
    ASSERT_TRUE(full.Create());
    EXPECT_NE(full.GetControl<CMaskedEdit>(IDC_FULL_MAC), nullptr);
}

// An Enter that reached the dialog would press its default button. The numeric edit keeps it to
// itself, and the masked edit lets it pass, which also proves that the counter works.
TEST_F(ControlsWindowTest, EnterInTheNumberFieldDoesNotEndTheDialog) {
    ASSERT_NE(m_port, nullptr);
    ASSERT_NE(m_mac, nullptr);
    m_port->setFocus();
    m_window.SetDlgItemText(IDC_DEMO_PORT, "502");
    TypeKeys(m_port, "{ENTER}");
    // The keypad's Enter is a different Qt key from the main one and must be swallowed as well.
    QTest::keyClick(m_port, Qt::Key_Enter, Qt::KeypadModifier);
    ProcessPostedEvents();
    EXPECT_EQ(m_okCount, 0);
    EXPECT_EQ(m_window.GetDlgItemText(IDC_DEMO_PORT), "502");
    // The masked field leaves Enter to the dialog, which presses OK.
    m_mac->setFocus();
    TypeKeys(m_mac, "{ENTER}");
    EXPECT_EQ(m_okCount, 1);
}

TEST_F(ControlsWindowTest, PlatformTextCallsReachBothControls) {
    ASSERT_NE(m_port, nullptr);
    ASSERT_NE(m_mac, nullptr);
    m_window.SetDlgItemText(IDC_DEMO_PORT, "8080");
    EXPECT_EQ(m_port->text().toStdString(), "8080");
    EXPECT_EQ(m_window.GetDlgItemInt(IDC_DEMO_PORT), 8080);
    m_port->setFocus();
    // Backspace turns 8080 into 808 and the 1 makes 8081; both are within 0 to 65535, so no
    // correction interferes.
    TypeKeys(m_port, "{END}{BS}1");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_DEMO_PORT), "8081");
    EXPECT_EQ(m_window.GetDlgItemInt(IDC_DEMO_PORT), 8081);

    m_window.SetDlgItemText(IDC_DEMO_MAC, "02-1A-2B-3C-4D-5E");
    EXPECT_EQ(m_mac->text().toStdString(), "02-1A-2B-3C-4D-5E");
    m_mac->setFocus();
    // Typing in the masked field overwrites: f replaces the first digit only, so 02 becomes F2 and
    // the length stays the same.
    TypeKeys(m_mac, "{HOME}f");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_DEMO_MAC), "F2-1A-2B-3C-4D-5E");
}

// The translation walk looks up edit fields too, whatever they hold.
TEST_F(ControlsWindowTest, TranslateWindowReachesBothControls) {
    CTranslator translator;
    // The entries map numbers to numbers that the fields accept as text, differing only in the
    // last digit, so a translated field can be told from one that was passed over.
    translator.AddEntry("8080", "8081");
    translator.AddEntry("02-1A-2B-3C-4D-5E", "02-1A-2B-3C-4D-5F");
    translator.AddEntry("Port", "端口");
    m_window.SetDlgItemText(IDC_DEMO_PORT, "8080");
    m_window.SetDlgItemText(IDC_DEMO_MAC, "02-1A-2B-3C-4D-5E");
    // Looks up the current texts, so the fields must have been filled before this call.
    translator.TranslateWindow(m_window);
    EXPECT_EQ(m_window.GetDlgItemText(IDC_DEMO_PORT), "8081");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_DEMO_MAC), "02-1A-2B-3C-4D-5F");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_DEMO_PORT_LABEL), "端口");
}

// Fills both fields by typing and saves a picture of the dialog. The text check comes before the
// picture is taken.
TEST_F(ControlsWindowTest, Screenshot) {
    ASSERT_NE(m_port, nullptr);
    ASSERT_NE(m_mac, nullptr);
    m_mac->setFocus();
    TypeKeys(m_mac, "021a2b3c4d5e");
    m_port->setFocus();
    TypeKeys(m_port, "5020");
    EXPECT_EQ(m_window.GetDlgItemText(IDC_DEMO_PORT), "5020");
    // Lets pending repaints and focus changes finish, so that the picture shows the final state.
    ProcessPostedEvents();
    const QImage image = m_window.grab().toImage();
    // An empty image could not be saved, so the test stops here with the clearer failure.
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(ScreenshotPath("masked-and-numeric-edit")));
}

} // namespace
