#pragma once
// The base of every window: a dialog built from a template, its controls
// reached by ID, run modally (a nested event loop) or modeless, with posted
// messages, timers by ID and message boxes.
//
// The object and its window have separate lives, as on the platform this
// system was made for: the constructor only takes the template; Create() or
// DoModal() builds the window and its controls, runs OnInitDialog() and
// binds the notifications; the window is destroyed when a modal run ends or
// by DestroyWindow(), and the object may build it again later.
//
// Deleting the object destroys a window that still exists, but by then the
// derived part is gone: a window whose OnDestroy() must run calls
// DestroyWindow() in its own destructor.
//
// A window declares its event table in its constructor:
//     BindCommand(IDC_SEARCH, [this] { OnSearch(); });
//     BindNotify(IDC_DEVICE_LIST, ControlNotification::DoubleClick, [this] { OnDblClk(); });
// and its message handling in OnMessage().

#include "i18n/TranslatableWindow.h"
#include "platform/MessagePayload.h"
#include "res/DialogTemplate.h"
#include "util/MessageBoxService.h"

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum class ControlNotification {
    Click,           // tree: a click
    DoubleClick,     // list: a double click anywhere in it
    RightClick,      // list: a right click anywhere in it
    SelectionChange, // tree: the selected entry changed; drop-down: the user chose an entry
};

class CDialogBase : public QDialog, public ITranslatableWindow {
public:
    using Handler = std::function<void()>;
    using ControlFactory = std::function<QWidget*(QWidget* parent)>;

    // A template ID the module does not have gives an object whose window
    // can never be built (DoModal() returns -1, Create() false).
    explicit CDialogBase(int templateId, QWidget* parent = nullptr);
    explicit CDialogBase(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~CDialogBase() override;

    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    const DialogTemplate* GetTemplate() const { return m_template; }

    // --- The window ------------------------------------------------------

    // Builds the window, runs it modally until EndDialog(), destroys the
    // window and returns the end result; -1 when the window cannot be built.
    intptr_t DoModal();
    // Builds the window hidden for a modeless run; false when it cannot be
    // built or already exists.
    bool Create();
    bool DestroyWindow();
    // Safe to ask from any thread.
    bool HasWindow() const { return m_hasWindow.load(); }
    void ShowWindow(bool show);
    // Ends a modal run with the result; a modeless window is hidden.
    void EndDialog(intptr_t result);
    // Controls to values (true) or values to controls (false) through
    // DoDataExchange(); false when there is no window.
    bool UpdateData(bool saveAndValidate = true);

    // --- Event table: declared in the constructor -------------------------

    // A button click, or a posted WM_COMMAND with the ID. IDOK and IDCANCEL
    // without a binding go to OnOK() and OnCancel().
    void BindCommand(int id, Handler handler);
    void BindNotify(int id, ControlNotification notification, Handler handler);
    // Builds the template's controls that name the class with this factory,
    // in place of the one registered for all windows (ControlFactory.h).
    void RegisterControlClass(const std::string& className, ControlFactory factory);
    template <class T> void UseControlClass(const std::string& className) {
        RegisterControlClass(className, [](QWidget* parent) { return new T(parent); });
    }
    // Runs the command's handler now, as a click on the control would.
    void DispatchCommand(int id);

    // --- Controls by ID ---------------------------------------------------

    // Nullptr when the window has no control with this ID (or no window).
    QWidget* GetDlgItem(int id) const;
    template <class T> T* GetControl(int id) const { return dynamic_cast<T*>(GetDlgItem(id)); }

    std::string GetDlgItemText(int id) const override;
    void SetDlgItemText(int id, const std::string& text) override;
    // The caption.
    std::string GetWindowText() const override;
    void SetWindowText(const std::string& text) override;

    // The number at the start of the text (sign and digits); 0 when none.
    // translated, when given, tells whether there was one.
    int GetDlgItemInt(int id, bool* translated = nullptr) const;
    void SetDlgItemInt(int id, int value);
    void EnableDlgItem(int id, bool enable);
    bool IsDlgItemEnabled(int id) const;
    void ShowDlgItem(int id, bool show);
    // The control's own show state, whether or not the window is shown.
    bool IsDlgItemShown(int id) const;
    // 0 unchecked, 1 checked.
    int IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, int check);

    // --- Messages, timers, boxes ------------------------------------------

    // Queues a message for OnMessage() on the window's thread; callable from
    // any thread, delivered in posting order. False (and the payload freed)
    // when there is no window. A message whose window is destroyed before it
    // arrives is dropped with its payload.
    bool PostMessage(unsigned message, uintptr_t first = 0, intptr_t second = 0,
                     std::unique_ptr<CMessagePayload> payload = nullptr);
    bool PostCommand(int id);
    // Handles a message at once, on the window's thread.
    intptr_t SendMessage(unsigned message, uintptr_t first = 0, intptr_t second = 0);

    // Starts or restarts the timer with this ID; false without a window.
    bool SetTimer(int id, int milliseconds);
    bool KillTimer(int id);

    MessageBoxResult MessageBox(const std::string& text, const std::string& caption = {},
                                MessageBoxIcon icon = MessageBoxIcon::None,
                                MessageBoxButtons buttons = MessageBoxButtons::Ok) const;

    // Routed through OnOK() and OnCancel(), so that every way Qt has of
    // closing a dialog ends it the way the window wants.
    void accept() override;
    void reject() override;
    void done(int result) override;

protected:
    // Once per window, after the controls exist and before it is first
    // shown. The default puts the values into the controls. True lets the
    // first control that takes the focus have it.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(bool saveAndValidate);
    // Enter, and the OK button: takes the values in and ends with IDOK.
    virtual void OnOK();
    // Esc, the close box and the Cancel button: ends with IDCANCEL.
    virtual void OnCancel();
    // WM_COMMAND is dispatched here by default; other messages give 0.
    virtual intptr_t OnMessage(unsigned message, uintptr_t first, intptr_t second,
                               CMessagePayload* payload);
    virtual void OnTimer(int id);
    // The window is about to go; its controls still exist.
    virtual void OnDestroy();

    // Data exchange between a control and a value, in the direction given.
    void ExchangeText(bool save, int id, std::string& value);
    void ExchangeInt(bool save, int id, int& value);
    void ExchangeCheck(bool save, int id, int& value);
    void ExchangeComboIndex(bool save, int id, int& value);
    template <class T> void ExchangeControl(int id, T*& control) { control = GetControl<T>(id); }

    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Notification {
        int id;
        ControlNotification kind;
        Handler handler;
    };

    void ApplyTemplateFrame();
    bool BuildWindow();
    QWidget* BuildControl(const DialogControl& control);
    void WireControl(int id, QWidget* widget);
    void WireNotification(const Notification& notification);
    void HandleEnter();
    int DefaultButtonId() const;
    void FocusFirstTabStop();

    const DialogTemplate* m_template;
    std::atomic<bool> m_hasWindow{false};
    std::atomic<unsigned> m_generation{0};
    bool m_inModalRun = false;
    bool m_ended = false;
    intptr_t m_result = 0;

    std::map<int, QWidget*> m_controls; // the first control of each ID
    std::vector<QWidget*> m_ownedControls;
    std::map<int, Handler> m_commands;
    std::vector<Notification> m_notifications;
    std::map<std::string, ControlFactory> m_controlClasses;
    std::map<int, int> m_timers; // our ID to Qt's
};
