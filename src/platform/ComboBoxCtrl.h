#pragma once
// A drop-down list, or a combo box with an edit field. Entries keep their
// insertion order; adding entries never chooses one by itself, so a list
// shows no choice until the code or the user makes one. Only a choice from
// the list is one: text typed into the edit field never chooses an entry, and
// Enter in it goes to the dialog (its default button), as everywhere else.

#include "platform/ControlText.h"

#include <QComboBox>

#include <string>

class CComboBoxCtrl : public QComboBox, public IControlText {
public:
    explicit CComboBoxCtrl(QWidget* parent = nullptr);

    // With an edit field (true) or as a drop-down list.
    void SetEditable(bool editable);

    // Returns the new entry's position.
    int AddString(const std::string& text);
    int InsertString(int index, const std::string& text);
    int GetCount() const { return count(); }
    std::string GetLBText(int index) const; // empty outside the list
    // -1 when no entry is chosen.
    int GetCurSel() const { return currentIndex(); }
    // Returns the chosen position, or -1 (also when asked to choose none).
    int SetCurSel(int index);
    void ResetContent();

    // The edit field's text; for a drop-down list, the chosen entry's text
    // (setting it changes nothing there).
    std::string GetControlText() const override;
    void SetControlText(const std::string& text) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};
