#pragma once
// A single-line edit that takes text only in the shape of a mask: each "#"
// of the mask is a placeholder for one hexadecimal digit, any other byte a
// separator that the control writes by itself. Typing overwrites instead of
// inserting, and the text never grows past the mask.
//
// Every way Qt has of changing the text behind the mask's back is shut or
// routed through the mask: undo and redo, the editing key bindings, the
// standard context menu, drops, the X11 middle-button paste and input-method
// composition. Setting the text from code (SetDlgItemText) is not checked.

#include <QLineEdit>

#include <string>
#include <vector>

class QMenu;

class CMaskedEdit : public QLineEdit {
public:
    explicit CMaskedEdit(QWidget* parent = nullptr);

    // Accepts a mask of 2 to 254 bytes with at least one "#": stores it and
    // empties the text. Anything else returns false and changes nothing.
    bool SetMask(const std::string& mask);
    const std::string& GetMask() const { return m_strMask; }

    // The requests of the editing keys and the context menu. Cut and clear
    // both clear the selection, and nothing goes to the clipboard.
    void CutSelection();
    void ClearSelection();
    void PasteClipboard();

    // The control's context menu (Cut, Copy, Paste, Delete, Select All),
    // owned by the control; the caller shows it.
    QMenu* CreateContextMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Selection {
        int start;
        int end;
    };

    // The keys the control handles itself; false leaves the key to others.
    bool OnKeyDown(const QKeyEvent& event);
    void OnChar(QChar typed);
    void Backspace(QString text, Selection selection);
    void TypeAllowed(QString text, int start, QChar typed);
    void TypeLiteral(QString text, int start, QChar typed);
    void Commit(const QString& text, int anchor, int caret);

    Selection CurrentSelection() const;
    int MaskLength() const { return static_cast<int>(m_strMask.size()); }
    bool IsPlaceholder(int position) const;
    QChar MaskAt(int position) const;
    bool IsAllowed(QChar character) const;
    // What a byte of pasted text puts at a position of the mask.
    QChar PastedAt(int position, char pasted) const;

    std::string m_strMask;
    std::vector<unsigned char> m_allowedChars;
    int m_nCtrlHeld = 0;
};
