/*
 * Keeps a line edit's text in step with a mask, so that position n of the text always answers to
 * position n of the mask while the user edits. Key presses pass through keyPressEvent and
 * OnKeyDown; typed characters go on to OnChar, which picks Backspace, TypeAllowed or TypeLiteral.
 * These, like clearing and pasting, change a copy of the text and hand it to Commit, which stores
 * it and places the caret or selection. The Ctrl state noted by the key events must be current
 * before OnKeyDown reads it.
 */
#include "ui/controls/MaskedEdit.h"

#include "platform/ControlFactory.h"
#include "platform/QtText.h"
#include "res/ResourceIds.h"
#include "ui/controls/TypedKeys.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>

namespace {

constexpr char kPlaceholder = '#';
constexpr const char* kDefaultMask = "##:##:##:##:##:##";
constexpr std::size_t kShortestMask = 2;
constexpr std::size_t kLongestMask = 254;
constexpr char16_t kBackspace = 8;
// What Ctrl+Backspace types on the platform the control was made for: no
// character the mask takes.
constexpr char16_t kDeleteCharacter = 0x7F;
constexpr char kResetPlaceholder = '0';

// Every window built from a template that names the class gets one.
[[maybe_unused]] const bool kRegistered = [] {
    // Runs while the program's static objects are set up; the constant exists only to trigger the
    // call. Each new edit belongs to the parent widget it is given.
    RegisterControlClassForAllWindows(kClassMaskedEdit,
                                      [](QWidget* parent) { return new CMaskedEdit(parent); });
    return true;
}();

// Overwrites inside the text and appends at its end. A position beyond the end would also just
// append and so land in the wrong place; callers therefore fill positions in rising order,
// starting no later than the end.
void WriteAt(QString& text, int position, QChar character) {
    if (position < text.size()) {
        text[position] = character;
    } else {
        text.append(character);
    }
}

QString MenuText(const char* text, QKeySequence::StandardKey key) {
    // The lookup uses QLineEdit's translation context, so Qt's own translations of its edit menu
    // apply. The part after the tab is shown as the shortcut but binds no key; the keys themselves
    // are handled in OnKeyDown.
    QString label = QLineEdit::tr(text);
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    if (!shortcut.isEmpty()) {
        label += QLatin1Char('\t') + shortcut;
    }
    return label;
}

} // namespace

CMaskedEdit::CMaskedEdit(QWidget* parent)
    : QLineEdit(parent),
      m_strMask(kDefaultMask), m_allowedChars{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'} {
    // Composition would put its text in without the mask; keys come plain.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAcceptDrops(false);
    // Dragging a selection out as a move would delete it without the mask.
    setDragEnabled(false);
}

bool CMaskedEdit::SetMask(const std::string& mask) {
    if (mask.size() < kShortestMask || mask.size() > kLongestMask ||
        mask.find(kPlaceholder) == std::string::npos) {
        return false;
    }
    m_strMask = mask;
    // The old text was shaped by the old mask, so its separators could stand at the wrong
    // positions under the new one.
    setText(QString());
    return true;
}

// --- Typed characters ------------------------------------------------------

void CMaskedEdit::OnChar(QChar typed) {
    // The allowed list holds capitals only, so a typed "a" is taken as "A".
    typed = typed.toUpper();
    const Selection selection = CurrentSelection();
    if (typed == QChar(kBackspace)) {
        Backspace(text(), selection);
    } else if (IsAllowed(typed)) {
        TypeAllowed(text(), selection.start, typed);
    } else {
        TypeLiteral(text(), selection.start, typed);
    }
}

void CMaskedEdit::Backspace(QString text, Selection selection) {
    auto [start, end] = selection;
    // Without a selection the character before the caret is the one to go; at position 0 there is
    // none, and the range stays empty.
    if (start == end && start != 0) {
        --start;
    }
    // Only a range that reaches the end may shorten the text, since nothing behind it can shift.
    // With "12:34", Backspace at caret 5 leaves "12:3", while at caret 2 it gives "10:34" with the
    // caret at 1.
    if (end == text.size()) {
        text.remove(start, end - start);
    } else {
        // Inside the text the digits go back to 0, so the separators keep
        // their places.
        for (int position = start; position < end; ++position) {
            if (IsPlaceholder(position)) {
                text[position] = QLatin1Char(kResetPlaceholder);
            }
        }
    }
    Commit(text, start, start);
}

void CMaskedEdit::TypeAllowed(QString text, int start, QChar typed) {
    if (start >= MaskLength()) {
        return;
    }
    // At a separator the mask's own character is written first and the digit follows it: "12" with
    // the caret at 2 and a typed 3 becomes "12:3", caret at 4.
    if (!IsPlaceholder(start)) {
        WriteAt(text, start, MaskAt(start));
        ++start;
    }
    // The step over a separator may have reached the end of the mask, where no digit fits.
    if (start < MaskLength() && IsPlaceholder(start)) {
        WriteAt(text, start, typed);
        ++start;
    }
    Commit(text, start, start);
}

// Lets the user type a separator where the mask has it: ":" after "12" gives "12:", and on an
// existing ":" it merely moves the caret on. Anywhere else the character is dropped.
void CMaskedEdit::TypeLiteral(QString text, int start, QChar typed) {
    if (start >= MaskLength() || IsPlaceholder(start) || typed != MaskAt(start)) {
        return;
    }
    WriteAt(text, start, typed);
    ++start;
    Commit(text, start, start);
}

// --- Cut, clear, paste -----------------------------------------------------

void CMaskedEdit::CutSelection() {
    ClearSelection();
}

void CMaskedEdit::ClearSelection() {
    const auto [start, end] = CurrentSelection();
    if (start == end) {
        return;
    }
    QString text = this->text();
    // A selection up to the end is removed. One inside the text is reset in place instead:
    // positions 1 to 3 of "12:34:56" become "10:04:56", and the range stays selected.
    if (end >= text.size()) {
        text.remove(start, end - start);
    } else {
        // Text set from code is not checked and may be longer than the mask, so the loop also
        // stops at the mask's end.
        for (int position = start; position < end && position < MaskLength(); ++position) {
            text[position] =
                IsPlaceholder(position) ? QLatin1Char(kResetPlaceholder) : MaskAt(position);
        }
    }
    Commit(text, start, end);
}

void CMaskedEdit::PasteClipboard() {
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    if (clipboard == nullptr || !clipboard->hasText()) {
        return;
    }
    // One byte of the clipboard text for each position, as the separators
    // of the text are expected where the mask has its own.
    const std::string pasted = FromQString(clipboard->text());
    if (pasted.empty()) {
        return;
    }
    QString text = this->text();
    const auto [start, end] = CurrentSelection();
    if (start < end) {
        // Only the selected positions are overwritten, so the text keeps its length. A shorter
        // clipboard text leaves the rest of the selection as it was.
        for (int position = start, used = 0;
             position < end && position < MaskLength() && used < static_cast<int>(pasted.size());
             ++position, ++used) {
            text[position] = PastedAt(position, pasted[static_cast<std::size_t>(used)]);
        }
        Commit(text, start, end);
        return;
    }
    // The room is what the text still lacks to fill the mask, so a full text takes nothing. As the
    // caret is never behind the end of the text, no write can pass the mask.
    const int room = MaskLength() - static_cast<int>(text.size());
    for (int used = 0; used < room && used < static_cast<int>(pasted.size()); ++used) {
        const int position = start + used;
        WriteAt(text, position, PastedAt(position, pasted[static_cast<std::size_t>(used)]));
    }
    Commit(text, start, start + room - 1);
}

// A separator position uses up its pasted byte: "001122" pasted into an empty field with the
// default mask gives "00:12:", the third and sixth bytes being lost. A byte that is no hexadecimal
// digit becomes 0, so later bytes keep their places.
QChar CMaskedEdit::PastedAt(int position, char pasted) const {
    if (!IsPlaceholder(position)) {
        return MaskAt(position);
    }
    const QChar upper = QChar::fromLatin1(pasted).toUpper();
    return static_cast<unsigned char>(pasted) < 0x80 && IsAllowed(upper)
               ? upper
               : QLatin1Char(kResetPlaceholder);
}

// --- Keys ------------------------------------------------------------------

void CMaskedEdit::keyPressEvent(QKeyEvent* event) {
    // The press of Ctrl itself may not yet carry the modifier, so the key is tested as well. The
    // release handler does the reverse for the same reason.
    m_nCtrlHeld =
        event->key() == Qt::Key_Control || (event->modifiers() & Qt::ControlModifier) ? 1 : 0;
    if (OnKeyDown(*event)) {
        event->accept();
        return;
    }
    // Moves of the caret and the keys a dialog acts on get the standard
    // handling; every other editing binding Qt has (undo, redo, delete a
    // word or a line) would change the text without the mask.
    if (IsCaretKey(*event) || IsModifierKey(*event) || IsEnterKey(*event) ||
        event->key() == Qt::Key_Escape || event->key() == Qt::Key_Tab ||
        event->key() == Qt::Key_Backtab) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // An ignored key goes on to the parent widget, so the dialog can still act on it.
    event->ignore();
}

bool CMaskedEdit::OnKeyDown(const QKeyEvent& event) {
    const bool ctrl = m_nCtrlHeld != 0;
    switch (event.key()) {
    case Qt::Key_Insert:
        // No switching between overwrite and insert.
        return true;
    // Shift+Delete ends here too and clears like Delete. Without a selection nothing changes.
    case Qt::Key_Delete:
        ClearSelection();
        return true;
    case Qt::Key_Backspace:
        // With Alt it is the platform's undo, which the mask does not have.
        if ((event.modifiers() & Qt::AltModifier) == 0) {
            OnChar(QChar(ctrl ? kDeleteCharacter : kBackspace));
        }
        return true;
    case Qt::Key_X:
        if (ctrl) {
            CutSelection();
            return true;
        }
        break;
    // Without Ctrl, C is a hexadecimal digit and has to reach the typed text below.
    case Qt::Key_C:
        if (ctrl) {
            copy();
            return true;
        }
        break;
    case Qt::Key_V:
        if (ctrl) {
            PasteClipboard();
            return true;
        }
        break;
    default:
        break;
    }
    if (!IsTypedText(event)) {
        return false;
    }
    // OnChar reads text and caret afresh each time, so every character continues where the
    // previous one left off.
    for (const QChar typed : event.text()) {
        OnChar(typed);
    }
    return true;
}

void CMaskedEdit::keyReleaseEvent(QKeyEvent* event) {
    m_nCtrlHeld =
        event->key() != Qt::Key_Control && (event->modifiers() & Qt::ControlModifier) ? 1 : 0;
    QLineEdit::keyReleaseEvent(event);
}

void CMaskedEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Only committed text counts, one typed character at a time.
    for (const QChar typed : event->commitString()) {
        OnChar(typed);
    }
    event->accept();
}

void CMaskedEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        // The X11 selection paste would bypass the mask.
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// --- Context menu ----------------------------------------------------------

QMenu* CMaskedEdit::CreateContextMenu() {
    auto* menu = new QMenu(this);
    const bool selected = hasSelectedText();
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    // Matches the cases in which PasteClipboard returns without doing anything.
    const bool canPaste =
        clipboard != nullptr && clipboard->hasText() && !clipboard->text().isEmpty();

    QAction* cut =
        menu->addAction(MenuText("Cu&t", QKeySequence::Cut), this, &CMaskedEdit::CutSelection);
    cut->setObjectName(QStringLiteral("edit-cut"));
    cut->setEnabled(selected);
    QAction* copyAction =
        menu->addAction(MenuText("&Copy", QKeySequence::Copy), this, &QLineEdit::copy);
    copyAction->setObjectName(QStringLiteral("edit-copy"));
    copyAction->setEnabled(selected);
    QAction* paste = menu->addAction(MenuText("&Paste", QKeySequence::Paste), this,
                                     &CMaskedEdit::PasteClipboard);
    paste->setObjectName(QStringLiteral("edit-paste"));
    paste->setEnabled(canPaste);
    QAction* clear = menu->addAction(QLineEdit::tr("Delete"), this, &CMaskedEdit::ClearSelection);
    clear->setObjectName(QStringLiteral("edit-delete"));
    clear->setEnabled(selected);
    menu->addSeparator();
    QAction* all = menu->addAction(MenuText("Select All", QKeySequence::SelectAll), this,
                                   &QLineEdit::selectAll);
    all->setObjectName(QStringLiteral("select-all"));
    all->setEnabled(!text().isEmpty());
    return menu;
}

void CMaskedEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu();
    // popup() returns while the menu is still open, so it cannot be deleted here; without this
    // attribute every opened menu would stay until the control is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// --- Helpers ---------------------------------------------------------------

void CMaskedEdit::Commit(const QString& text, int anchor, int caret) {
    // setText drops the selection and moves the caret to the end, so both are set afterwards. It
    // also clears the undo history.
    setText(text);
    const int length = static_cast<int>(text.size());
    // Callers may pass positions behind a text they have just shortened; these fall back to its
    // end.
    anchor = std::clamp(anchor, 0, length);
    caret = std::clamp(caret, 0, length);
    // The caret ends at the second position, as the selection is given.
    if (anchor == caret) {
        setCursorPosition(caret);
    } else {
        setSelection(anchor, caret - anchor);
    }
}

// The end lies one past the last selected character. Without a selection both values are the
// caret, which callers recognise by their being equal.
CMaskedEdit::Selection CMaskedEdit::CurrentSelection() const {
    if (!hasSelectedText()) {
        return {cursorPosition(), cursorPosition()};
    }
    return {selectionStart(), selectionEnd()};
}

bool CMaskedEdit::IsPlaceholder(int position) const {
    return position >= 0 && position < MaskLength() &&
           m_strMask[static_cast<std::size_t>(position)] == kPlaceholder;
}

// Does no range check, unlike IsPlaceholder: the position must lie inside the mask.
QChar CMaskedEdit::MaskAt(int position) const {
    return QChar::fromLatin1(m_strMask[static_cast<std::size_t>(position)]);
}

bool CMaskedEdit::IsAllowed(QChar character) const {
    // This test must come before the narrowing cast: U+0141 would shrink to 0x41 and pass as "A".
    return character.unicode() < 0x80 &&
           std::find(m_allowedChars.begin(), m_allowedChars.end(),
                     static_cast<unsigned char>(character.unicode())) != m_allowedChars.end();
}
