/*
 * Edits an IPv4 address as four small line edits with dots between them, presented as one control.
 * An event filter sees each key before the field does and handles moves between fields;
 * OnFieldEdited() then caps what was typed and moves on after a third digit. Text and byte values
 * are exchanged with all four fields at once, and a field without a number reads as 0.
 */
#include "platform/IpAddressCtrl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

constexpr int kMaxNumber = 255;

// The number at the start of a dotted part (spaces skipped), at most 255;
// -1 when the part has no digits.
int ParseNumber(std::string_view part) {
    // from_chars() does not skip spaces itself.
    std::size_t start = 0;
    while (start < part.size() && part[start] == ' ') {
        ++start;
    }
    int value = 0;
    const char* first = part.data() + start;
    const char* last = part.data() + part.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // Checked apart from other errors, because from_chars() leaves value untouched here:
    // 99999999999 would otherwise read as no number instead of 255.
    if (error == std::errc::result_out_of_range) {
        return kMaxNumber;
    }
    if (error != std::errc() || end == first) {
        return -1;
    }
    // "300" gives 255 and "12x" gives 12, while "-5" counts as no number.
    return value < 0 ? -1 : std::min(value, kMaxNumber);
}

} // namespace

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    // One validator serves all four fields. It belongs to this control, since setValidator() does
    // not take ownership. Zero digits are allowed so that a field can be emptied.
    const auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            dot->setBackgroundRole(QPalette::Base);
            layout->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(validator);
        field->setMinimumWidth(1);
        field->installEventFilter(this);
        // textEdited() reports the user's edits only, so setText() in SetAddress(),
        // SetControlText() or the capping itself does not move the focus.
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        layout->addWidget(field, 1);
        m_fields[i] = field;
    }
    // Focus given to the control as a whole lands in the first number.
    setFocusProxy(m_fields[0]);
}

void CIpAddressCtrl::SetAddress(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth) {
    const std::array<uint8_t, 4> numbers{first, second, third, fourth};
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        m_fields[i]->setText(QString::number(numbers[i]));
    }
}

// Returns how many fields hold a number, 0 to 4. That count is the only way to tell an empty field
// from a typed 0, as both are stored as 0.
int CIpAddressCtrl::GetAddress(std::array<uint8_t, 4>& address) const {
    int filled = 0;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const int value = ParseNumber(m_fields[i]->text().toStdString());
        address[i] = static_cast<uint8_t>(value < 0 ? 0 : value);
        filled += value < 0 ? 0 : 1;
    }
    return filled;
}

void CIpAddressCtrl::ClearAddress() {
    for (QLineEdit* field : m_fields) {
        field->clear();
    }
}

bool CIpAddressCtrl::IsBlank() const {
    std::array<uint8_t, 4> address{};
    return GetAddress(address) == 0;
}

std::string CIpAddressCtrl::GetControlText() const {
    std::array<uint8_t, 4> address{};
    GetAddress(address);
    char text[16] = {};
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return text;
}

void CIpAddressCtrl::SetControlText(const std::string& text) {
    // Takes one dotted part for each field. "10.0.5" fills 10, 0 and 5 and empties the fourth
    // field; anything after a fourth part is ignored.
    std::string_view rest = text;
    for (QLineEdit* field : m_fields) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        const int value = ParseNumber(part);
        field->setText(value < 0 ? QString() : QString::number(value));
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
}

namespace {

bool IsDigitKey(const QKeyEvent& key) {
    // Tests the text, not the key code, so a layout that needs Shift for digits works too. Ctrl or
    // Alt with a digit does not count.
    const QString text = key.text();
    return text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9') &&
           (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
}

} // namespace

void CIpAddressCtrl::OnFieldEdited(std::size_t field) {
    // The validator lets three digits through; a number above 255 becomes
    // 255, and a third digit moves on to the next number.
    QLineEdit* edit = m_fields[field];
    bool isNumber = false;
    const int value = edit->text().toInt(&isNumber);
    // setText() leaves the caret at the end, so 999 turns into 255 and the check below still moves
    // on.
    if (isNumber && value > kMaxNumber) {
        edit->setText(QString::number(kMaxNumber));
    }
    // The caret must be at the end: typing 1 in front of 23 makes three digits but stays in the
    // field.
    if (isNumber && edit->text().size() == 3 && edit->cursorPosition() == 3) {
        FocusField(field + 1);
    }
}

void CIpAddressCtrl::FocusField(std::size_t field) {
    // Callers pass field + 1 unchecked; past the last field nothing happens. Selecting the text
    // lets the next digit replace the old number.
    if (field < m_fields.size()) {
        m_fields[field]->setFocus(Qt::TabFocusReason);
        m_fields[field]->selectAll();
    }
}

std::size_t CIpAddressCtrl::FieldOf(const QObject* object) const {
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i] == object) {
            return i;
        }
    }
    // One past the last index stands for an object that is not a field.
    return m_fields.size();
}

bool CIpAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
    const std::size_t field = FieldOf(watched);
    if (field < m_fields.size() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QLineEdit* edit = m_fields[field];
        if (key->key() == Qt::Key_Period || key->key() == Qt::Key_Space) {
            // A dot moves on to the next number, as typing an address does.
            if (!edit->text().isEmpty()) {
                FocusField(field + 1);
            }
            // The key is swallowed even in an empty field, which keeps the focus.
            return true;
        }
        if (IsDigitKey(*key) && field + 1 < m_fields.size() && edit->text().size() == 3 &&
            edit->cursorPosition() == 3 && !edit->hasSelectedText()) {
            // A digit after a full number starts the next one, as the caret
            // would have moved on had the number just been typed; dropping
            // it would change the address behind the user's back.
            FocusField(field + 1);
            QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            // Delivered before the call returns, so an event on the stack is enough. It passes
            // this filter again, but the next field's text is now selected, so the condition above
            // fails and the line edit takes the digit: typing 1 after 192 replaces a following 168
            // with 1.
            QCoreApplication::sendEvent(m_fields[field + 1], &forwarded);
            return true;
        }
        // At the start of a field Backspace only moves the caret to the end of the previous
        // number; the next press deletes there.
        if (key->key() == Qt::Key_Backspace && field > 0 && edit->cursorPosition() == 0 &&
            !edit->hasSelectedText()) {
            m_fields[field - 1]->setFocus(Qt::BacktabFocusReason);
            m_fields[field - 1]->end(false);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
