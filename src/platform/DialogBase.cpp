#include "platform/DialogBase.h"

#include "platform/ComboBoxCtrl.h"
#include "platform/ControlFactory.h"
#include "platform/ControlText.h"
#include "platform/DialogUnits.h"
#include "platform/ListViewCtrl.h"
#include "platform/QtText.h"
#include "platform/TreeViewCtrl.h"
#include "platform/WindowMessageEvent.h"
#include "platform/WindowMessages.h"
#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

bool Has(const DialogControl& control, uint32_t style) {
    return (control.style & style) != 0;
}

// The platform reads a number at the start of a text: optional spaces, sign
// and digits.
bool ParseLeadingInt(const std::string& text, int& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol() reports overflow through errno and never clears it, so a stale ERANGE would reject
    // a good number.
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    // Without digits, end stays at begin. The comparison with int matters where long is wider:
    // 3000000000 then parses but is refused here. Text after the digits is accepted, so "12abc"
    // gives 12.
    if (end == begin || errno == ERANGE || parsed < std::numeric_limits<int>::min() ||
        parsed > std::numeric_limits<int>::max()) {
        return false;
    }
    // Written on success only; ExchangeInt() relies on a failed parse leaving value alone.
    value = static_cast<int>(parsed);
    return true;
}

} // namespace

CDialogBase::CDialogBase(int templateId, QWidget* parent)
    : QDialog(parent), m_template(FindDialogTemplate(templateId)) {
    ApplyTemplateFrame();
}

// Keeps a pointer to the caller's template, not a copy, so the template must outlive this object.
CDialogBase::CDialogBase(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), m_template(&dialogTemplate) {
    ApplyTemplateFrame();
}

CDialogBase::~CDialogBase() {
    DestroyWindow();
}

void CDialogBase::ApplyTemplateFrame() {
    if (m_template == nullptr) {
        return;
    }
    // The font comes first: the size below and the control rectangles in BuildWindow() are both
    // converted from font().
    setFont(DialogTemplateFont(*m_template));
    const QSize size = CDialogUnits(font()).ToPixels(m_template->cx, m_template->cy);
    // A child template becomes a plain widget inside its parent, which may resize it. The others
    // are top-level windows of fixed size, with only the title bar parts listed.
    if (m_template->style == DialogStyle::Child) {
        setWindowFlags(Qt::Widget);
        resize(size);
    } else {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        setFixedSize(size);
    }
}

// --- The window ------------------------------------------------------------

intptr_t CDialogBase::DoModal() {
    // Also fails while a window from an earlier Create() still exists.
    if (!BuildWindow()) {
        return -1;
    }
    // A window may end itself while it initialises; it is then never shown.
    if (!m_ended) {
        // Tells DestroyWindow() that a nested event loop is waiting and must be ended along with
        // the window.
        m_inModalRun = true;
        QDialog::exec();
        m_inModalRun = false;
    }
    // Copied before DestroyWindow(), because that runs OnDestroy(), where a derived window could
    // still change m_result. The value of exec() is not used, as it is only an int and the result
    // may be wider.
    const intptr_t result = m_result;
    DestroyWindow();
    return result;
}

bool CDialogBase::Create() {
    return BuildWindow();
}

bool CDialogBase::BuildWindow() {
    // A second build over a living window would mix two sets of controls under the same IDs.
    if (m_template == nullptr || HasWindow()) {
        return false;
    }
    // Each window starts from its template, whatever an earlier one changed.
    setWindowTitle(ToQString(m_template->caption));
    const CDialogUnits units(font());
    for (const DialogControl& control : m_template->controls) {
        QWidget* widget = BuildControl(control);
        QRect place = units.ToPixels(control.rect);
        if (auto* combo = dynamic_cast<QComboBox*>(widget);
            combo && HasDropDownList(control.kind)) {
            // Closed, a drop-down is one line of its font high, whatever the
            // style would like; the rest of the rectangle is its open list.
            const int closedHeight = std::min(place.height(), combo->fontMetrics().height() + 8);
            // With a font 16 pixels high and a rectangle 100 high, the closed box takes 24 and an
            // entry 18, so (100 - 24) / 18 shows 4 entries. A rectangle no higher than the closed
            // box still shows 1.
            const int itemHeight = std::max(1, combo->fontMetrics().height() + 2);
            combo->setMaxVisibleItems(std::max(1, (place.height() - closedHeight) / itemHeight));
            place.setHeight(closedHeight);
        }
        widget->setGeometry(place);
        // Kept in template order, one entry for each template control, which FocusFirstTabStop()
        // needs to pair the two lists by index. Controls with a repeated ID are held here too, so
        // that they are destroyed with the rest.
        m_ownedControls.push_back(widget);
        m_controls.emplace(control.id, widget); // the first of an ID wins
        // Takes the widget itself instead of looking it up by ID, so a second button with the same
        // ID still sends its command.
        WireControl(control.id, widget);
    }
    // Reset before OnInitDialog(), which may call EndDialog(); resetting later would lose that
    // result and DoModal() would show the window.
    m_result = 0;
    m_ended = false;
    // Raised before the window is announced, so that a thread which sees the new window does not
    // stamp its message with the old number.
    ++m_generation;
    // Set before OnInitDialog(), since UpdateData(), SetTimer() and PostMessage() refuse to work
    // without a window.
    m_hasWindow = true;
    // Runs once all controls exist, because the wiring looks them up by ID. The bindings outlive
    // the window and are wired again to the new controls at each build.
    for (const Notification& notification : m_notifications) {
        WireNotification(notification);
    }
    if (OnInitDialog()) {
        FocusFirstTabStop();
    }
    return true;
}

QWidget* CDialogBase::BuildControl(const DialogControl& control) {
    QWidget* widget = nullptr;
    if (control.className != nullptr) {
        // A factory registered on this object wins over the one shared by all windows.
        const auto found = m_controlClasses.find(control.className);
        widget = found != m_controlClasses.end() ? found->second(this)
                                                 : CreateRegisteredControl(control.className, this);
    }
    if (widget != nullptr) {
        // Makes the dialog the parent even if the factory ignored the one it was given.
        widget->setParent(this);
        ApplyControlKindStyle(widget, control);
    } else {
        widget = CreateStandardControl(control, this);
    }
    // An empty template text leaves whatever text the control was created with.
    if (control.text != nullptr && *control.text != '\0') {
        SetControlText(widget, control.text);
    }
    widget->setEnabled(!Has(control, ControlStyle::kDisabled));
    widget->setHidden(Has(control, ControlStyle::kHidden));
    // Without the tab-stop style the control drops out of the Tab order but can still be focused
    // with the mouse.
    if (!Has(control, ControlStyle::kTabStop) && (widget->focusPolicy() & Qt::TabFocus) != 0) {
        widget->setFocusPolicy(Qt::ClickFocus);
    }
    // Lets DefaultButtonId() get from a widget back to its ID.
    widget->setProperty("controlId", control.id);
    return widget;
}

namespace {

// A push button with the focus takes Enter and Space itself, and a held key
// repeats its press: every repeat would be another click ("Set into PLC"
// held down sent one password change per repeat). Only the first press is
// the user's.
class CHeldKeyOnButton final : public QObject {
public:
    explicit CHeldKeyOnButton(QAbstractButton* button) : QObject(button) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool pressing = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                                  key->key() == Qt::Key_Space || key->key() == Qt::Key_Select;
            if (pressing && key->isAutoRepeat())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void CDialogBase::WireControl(int id, QWidget* widget) {
    if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        new CHeldKeyOnButton(button); // owned by the button
        connect(button, &QAbstractButton::clicked, this, [this, id] { DispatchCommand(id); });
    }
}

void CDialogBase::WireNotification(const Notification& notification) {
    QWidget* control = GetDlgItem(notification.id);
    const Handler& handler = notification.handler;
    // A kind that does not fit the control's type, or an ID that is not in the window, is passed
    // over silently. The lambdas copy the handler, because the reference points into
    // m_notifications, which can move its elements when a later BindNotify() grows it.
    switch (notification.kind) {
    case ControlNotification::DoubleClick:
        if (auto* list = dynamic_cast<CListViewCtrl*>(control)) {
            list->AddDoubleClickHandler(handler);
        }
        break;
    case ControlNotification::RightClick:
        if (auto* list = dynamic_cast<CListViewCtrl*>(control)) {
            list->AddRightClickHandler(handler);
        }
        break;
    case ControlNotification::Click:
        if (auto* tree = dynamic_cast<CTreeViewCtrl*>(control)) {
            connect(tree, &QTreeWidget::itemClicked, this, [handler] { handler(); });
        }
        break;
    case ControlNotification::SelectionChange:
        if (auto* tree = dynamic_cast<CTreeViewCtrl*>(control)) {
            connect(tree, &QTreeWidget::currentItemChanged, this, [handler] { handler(); });
        } else if (auto* combo = dynamic_cast<QComboBox*>(control)) {
            // Only the user's choice, not the code's, as the platform reports it.
            connect(combo, &QComboBox::activated, this, [handler] { handler(); });
        }
        break;
    }
}

bool CDialogBase::DestroyWindow() {
    // Makes a repeated call harmless, such as the destructor's after DoModal() has already cleaned
    // up.
    if (!HasWindow()) {
        return false;
    }
    // Called while m_hasWindow is still true and the controls are in place, so an override can
    // still read them with UpdateData().
    OnDestroy();
    for (const auto& [id, qtId] : m_timers) {
        killTimer(qtId);
    }
    m_timers.clear();
    m_hasWindow = false;
    // The window is being destroyed from inside its own modal run. The event loop has to end or
    // DoModal() would not return; it then gives -1.
    if (m_inModalRun && !m_ended) {
        m_ended = true;
        m_result = -1;
        QDialog::done(-1);
    }
    hide();
    // Later, not now: the call may come from a handler of one of them.
    for (QWidget* control : m_ownedControls) {
        control->hide();
        control->deleteLater();
    }
    // Dropped at once although the widgets live on until the event loop deletes them, so
    // GetDlgItem() gives null from here on.
    m_ownedControls.clear();
    m_controls.clear();
    return true;
}

void CDialogBase::ShowWindow(bool show) {
    if (!HasWindow()) {
        return;
    }
    setVisible(show);
    // A child page is only shown; raising and activating is for top-level windows.
    if (show && isWindow()) {
        raise();
        activateWindow();
    }
}

void CDialogBase::EndDialog(intptr_t result) {
    // Keeps the full width of the result for DoModal(), while Qt below gets it cut to an int. The
    // window is not destroyed here, so a handler may still use its controls after this call.
    m_result = result;
    m_ended = true;
    // The qualified call is essential: the overridden done() calls EndDialog() again and would
    // recurse without end.
    QDialog::done(static_cast<int>(result));
}

void CDialogBase::accept() {
    // Does not end the dialog itself; that is up to the bound handler or OnOK().
    DispatchCommand(IDOK);
}

void CDialogBase::reject() {
    DispatchCommand(IDCANCEL);
}

void CDialogBase::done(int result) {
    // Unlike accept() and reject(), this ends the dialog directly, without asking a command
    // handler.
    EndDialog(result);
}

bool CDialogBase::UpdateData(bool saveAndValidate) {
    if (!HasWindow()) {
        return false;
    }
    // DoDataExchange() returns nothing, so the true below says that the exchange ran, not that
    // each field held a usable value.
    DoDataExchange(saveAndValidate);
    return true;
}

bool CDialogBase::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialogBase::DoDataExchange(bool /*saveAndValidate*/) {}

void CDialogBase::OnOK() {
    if (UpdateData(true)) {
        EndDialog(IDOK);
    }
}

void CDialogBase::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialogBase::OnTimer(int /*id*/) {}

void CDialogBase::OnDestroy() {}

// --- Event table -----------------------------------------------------------

void CDialogBase::BindCommand(int id, Handler handler) {
    // A second binding for the same ID replaces the first.
    m_commands[id] = std::move(handler);
}

void CDialogBase::BindNotify(int id, ControlNotification notification, Handler handler) {
    // Bindings add up here: two for the same control and kind both run. One made while the window
    // exists is wired at once, as the loop in BuildWindow() has already passed; an earlier one
    // waits for that loop.
    m_notifications.push_back({id, notification, std::move(handler)});
    if (HasWindow()) {
        WireNotification(m_notifications.back());
    }
}

void CDialogBase::RegisterControlClass(const std::string& className, ControlFactory factory) {
    // Takes effect at the next build; controls that already exist stay as they are.
    m_controlClasses[className] = std::move(factory);
}

void CDialogBase::DispatchCommand(int id) {
    // A bound handler replaces the default, so one bound to IDOK must call OnOK() or EndDialog()
    // itself if the window is to end. Other IDs without a binding are ignored.
    const auto found = m_commands.find(id);
    if (found != m_commands.end()) {
        found->second();
    } else if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

// --- Controls by ID --------------------------------------------------------

QWidget* CDialogBase::GetDlgItem(int id) const {
    const auto found = m_controls.find(id);
    return found != m_controls.end() ? found->second : nullptr;
}

std::string CDialogBase::GetDlgItemText(int id) const {
    return GetControlText(GetDlgItem(id));
}

void CDialogBase::SetDlgItemText(int id, const std::string& text) {
    SetControlText(GetDlgItem(id), text);
}

std::string CDialogBase::GetWindowText() const {
    return FromQString(windowTitle());
}

void CDialogBase::SetWindowText(const std::string& text) {
    setWindowTitle(ToQString(text));
}

int CDialogBase::GetDlgItemInt(int id, bool* translated) const {
    int value = 0;
    const bool parsed = ParseLeadingInt(GetDlgItemText(id), value);
    if (translated)
        *translated = parsed;
    return parsed ? value : 0;
}

void CDialogBase::SetDlgItemInt(int id, int value) {
    SetDlgItemText(id, std::to_string(value));
}

void CDialogBase::EnableDlgItem(int id, bool enable) {
    if (QWidget* control = GetDlgItem(id)) {
        control->setEnabled(enable);
    }
}

bool CDialogBase::IsDlgItemEnabled(int id) const {
    const QWidget* control = GetDlgItem(id);
    return control != nullptr && control->isEnabled();
}

void CDialogBase::ShowDlgItem(int id, bool show) {
    if (QWidget* control = GetDlgItem(id)) {
        control->setHidden(!show);
    }
}

bool CDialogBase::IsDlgItemShown(int id) const {
    const QWidget* control = GetDlgItem(id);
    // isVisible() would be false for the controls of a window not yet shown, for example during
    // OnInitDialog().
    return control != nullptr && !control->isHidden();
}

int CDialogBase::IsDlgButtonChecked(int id) const {
    // Check boxes are asked first because they have a third state, returned as 2. Other buttons
    // give 1 or 0, and a missing ID gives 0.
    if (const auto* check = GetControl<QCheckBox>(id)) {
        switch (check->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        case Qt::Unchecked:
            return 0;
        }
    }
    const auto* button = GetControl<QAbstractButton>(id);
    return button != nullptr && button->isChecked() ? 1 : 0;
}

void CDialogBase::CheckDlgButton(int id, int check) {
    // 2 sets the partial state of a check box but plain checked on other buttons; any other
    // non-zero value means checked. Setting the state from code emits no clicked(), so the command
    // handler does not run.
    if (auto* box = GetControl<QCheckBox>(id)) {
        box->setCheckState(check == 2 ? Qt::PartiallyChecked
                                      : (check != 0 ? Qt::Checked : Qt::Unchecked));
    } else if (auto* button = GetControl<QAbstractButton>(id); button && button->isCheckable()) {
        button->setChecked(check != 0);
    }
}

void CDialogBase::ExchangeText(bool save, int id, std::string& value) {
    if (save) {
        value = GetDlgItemText(id);
    } else {
        SetDlgItemText(id, value);
    }
}

void CDialogBase::ExchangeInt(bool save, int id, int& value) {
    if (save) {
        // A field without a number leaves the value as it was.
        ParseLeadingInt(GetDlgItemText(id), value);
    } else {
        SetDlgItemInt(id, value);
    }
}

void CDialogBase::ExchangeCheck(bool save, int id, int& value) {
    if (save) {
        value = IsDlgButtonChecked(id);
    } else {
        CheckDlgButton(id, value);
    }
}

void CDialogBase::ExchangeComboIndex(bool save, int id, int& value) {
    auto* combo = GetControl<CComboBoxCtrl>(id);
    // Without such a control the value stays as it was, whereas ExchangeCheck() would store 0.
    if (combo == nullptr) {
        return;
    }
    if (save) {
        value = combo->GetCurSel();
    } else {
        combo->SetCurSel(value);
    }
}

// --- Messages, timers, boxes -----------------------------------------------

bool CDialogBase::PostMessage(unsigned message, uintptr_t first, intptr_t second,
                              std::unique_ptr<CMessagePayload> payload) {
    if (!HasWindow()) {
        return false;
    }
    // postEvent() may be called from any thread and takes ownership of the event. The generation
    // sent along is what event() compares on arrival.
    QCoreApplication::postEvent(
        this,
        new CWindowMessageEvent(message, first, second, std::move(payload), m_generation.load()));
    return true;
}

bool CDialogBase::PostCommand(int id) {
    // Only the low 16 bits travel, as OnMessage() reads them the same way: IDs from 0 to 65535
    // arrive unchanged, while -1 would arrive as 65535.
    return PostMessage(WM_COMMAND, static_cast<uintptr_t>(id) & 0xFFFFu);
}

intptr_t CDialogBase::SendMessage(unsigned message, uintptr_t first, intptr_t second) {
    // Bypasses the queue and does not check for a window. The payload is null, so an override of
    // OnMessage() must be ready for that.
    return OnMessage(message, first, second, nullptr);
}

intptr_t CDialogBase::OnMessage(unsigned message, uintptr_t first, intptr_t /*second*/,
                                CMessagePayload* /*payload*/) {
    // An override has to pass WM_COMMAND on to this version, or PostCommand() has no effect.
    if (message == WM_COMMAND) {
        DispatchCommand(static_cast<int>(first & 0xFFFFu));
    }
    return 0;
}

bool CDialogBase::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        const auto* message = static_cast<CWindowMessageEvent*>(event);
        // HasWindow() alone is not enough: a message posted to generation 1 may arrive after the
        // window was destroyed and built again as generation 2, and must not reach the new one.
        if (HasWindow() && message->WindowGeneration() == m_generation.load()) {
            OnMessage(message->Message(), message->First(), message->Second(), message->Payload());
        }
        // A dropped message counts as handled too, so it goes no further.
        return true;
    }
    return QDialog::event(event);
}

bool CDialogBase::SetTimer(int id, int milliseconds) {
    if (!HasWindow()) {
        return false;
    }
    // Otherwise the old Qt timer would keep running with its ID overwritten in the map, and
    // nothing could stop it.
    KillTimer(id);
    // Precise: a window timer never fires before its period is over.
    const int qtId = startTimer(std::max(milliseconds, 0), Qt::PreciseTimer);
    // Qt gives 0 when it cannot start a timer. The earlier timer with this ID is already gone by
    // then.
    if (qtId == 0) {
        return false;
    }
    m_timers[id] = qtId;
    return true;
}

bool CDialogBase::KillTimer(int id) {
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) {
        return false;
    }
    killTimer(found->second);
    m_timers.erase(found);
    return true;
}

void CDialogBase::timerEvent(QTimerEvent* event) {
    // The map is keyed by the window's own IDs, so Qt's ID has to be searched among the values.
    const auto found = std::find_if(m_timers.begin(), m_timers.end(), [event](const auto& timer) {
        return timer.second == event->timerId();
    });
    if (found == m_timers.end()) {
        QDialog::timerEvent(event);
        return;
    }
    // The ID is passed by value, so OnTimer() may kill this very timer. The timer repeats until it
    // does.
    OnTimer(found->first);
}

MessageBoxResult CDialogBase::MessageBox(const std::string& text, const std::string& caption,
                                         MessageBoxIcon icon, MessageBoxButtons buttons) const {
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.icon = icon;
    request.buttons = buttons;
    request.owner = static_cast<const QWidget*>(this);
    return ShowMessageBox(request);
}

// --- Keys and the close box ------------------------------------------------

void CDialogBase::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric keypad carries the keypad modifier and must still count as plain.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool ending = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                        event->key() == Qt::Key_Escape;
    // A held key repeats its press: only the first is a command. The repeats
    // would answer the box the first one opened, then end this window or the
    // one behind it.
    if (ending && event->isAutoRepeat()) {
        event->accept();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        HandleEnter();
        event->accept();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        // A page leaves Esc to the window that holds it.
        if (m_template != nullptr && m_template->style == DialogStyle::Child) {
            event->ignore();
            return;
        }
        DispatchCommand(IDCANCEL);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDialogBase::HandleEnter() {
    // A push button with the focus takes Enter; otherwise the default button
    // does, or IDOK when there is none. A disabled default button takes it
    // and does nothing.
    auto* focused = dynamic_cast<QPushButton*>(QApplication::focusWidget());
    // Only direct children count; a button inside an embedded page has another parent. click()
    // emits clicked(), which leads to DispatchCommand() through WireControl().
    if (focused != nullptr && focused->parentWidget() == this && focused->isEnabled()) {
        focused->click();
        return;
    }
    const int id = DefaultButtonId();
    const QWidget* control = GetDlgItem(id);
    // A missing control is no obstacle: a window without an OK button still gets IDOK.
    if (control != nullptr && !control->isEnabled()) {
        return;
    }
    DispatchCommand(id);
}

int CDialogBase::DefaultButtonId() const {
    for (QWidget* control : m_ownedControls) {
        const auto* button = dynamic_cast<const QPushButton*>(control);
        // The first default button in template order wins.
        if (button != nullptr && button->isDefault()) {
            return button->property("controlId").toInt();
        }
    }
    return IDOK;
}

void CDialogBase::FocusFirstTabStop() {
    if (m_template == nullptr) {
        return;
    }
    // The second bound covers a window that OnInitDialog() has already destroyed, which leaves
    // m_ownedControls empty. States changed in OnInitDialog() are respected, since this runs after
    // it.
    for (std::size_t i = 0; i < m_template->controls.size() && i < m_ownedControls.size(); ++i) {
        QWidget* control = m_ownedControls[i];
        if (Has(m_template->controls[i], ControlStyle::kTabStop) && control->isEnabled() &&
            !control->isHidden()) {
            // With the Tab reason a line edit selects its text, so typing replaces it.
            control->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Qt hides a window whose close event is accepted. Refusing it leaves the hiding to EndDialog(),
// so a handler bound to IDCANCEL can keep the window open.
void CDialogBase::closeEvent(QCloseEvent* event) {
    // The close box is a cancel command; the window decides whether it ends.
    event->ignore();
    if (HasWindow()) {
        DispatchCommand(IDCANCEL);
    }
}
