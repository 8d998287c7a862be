#include "ui/controls/NumEdit2.h"

#include "platform/ControlFactory.h"
#include "platform/QtText.h"
#include "res/ResourceIds.h"
#include "ui/controls/TypedKeys.h"
#include "util/MessageBoxService.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <optional>
#include <string_view>

namespace {

// Every window built from a template that names the class gets one.
[[maybe_unused]] const bool kRegistered = [] {
    RegisterControlClassForAllWindows(kClassNumEdit,
                                      [](QWidget* parent) { return new CNumEdit2(parent); });
    return true;
}();

// Posted at a rejection: the character keys queued before it are dropped.
QEvent::Type DropEndEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t SkipSpace(std::string_view text, std::size_t position) {
    while (position < text.size() && IsCSpace(text[position])) {
        ++position;
    }
    return position;
}

std::size_t SkipDigits(std::string_view text, std::size_t position, std::size_t& count) {
    while (position < text.size() && IsDigit(text[position])) {
        ++position;
        ++count;
    }
    return position;
}

struct NumberSpan {
    std::size_t begin;
    std::size_t end;
};

// Where the decimal number at the start of the text (after white space) lies:
// sign, digits with an optional point, an exponent only when digits follow
// its letter. The C library would also take hexadecimal, infinity and NaN
// forms here; a number field does not.
std::optional<NumberSpan> ScanDecimal(std::string_view text) {
    const std::size_t begin = SkipSpace(text, 0);
    std::size_t position = begin;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        ++position;
    }
    std::size_t digits = 0;
    position = SkipDigits(text, position, digits);
    if (position < text.size() && text[position] == '.') {
        position = SkipDigits(text, position + 1, digits);
    }
    if (digits == 0) {
        return std::nullopt;
    }
    if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
        std::size_t exponent = position + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        std::size_t exponentDigits = 0;
        exponent = SkipDigits(text, exponent, exponentDigits);
        if (exponentDigits > 0) {
            position = exponent;
        }
    }
    return NumberSpan{begin, position};
}

// The "C" locale's reading, so that a process locale with a decimal comma
// changes nothing.
double ReadSpan(std::string_view text, NumberSpan span) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string number(text.substr(span.begin, span.end - span.begin));
    return strtod_l(number.c_str(), nullptr, cLocale);
}

std::optional<double> ReadLeadingDecimal(std::string_view text) {
    const auto span = ScanDecimal(text);
    if (!span) {
        return std::nullopt;
    }
    return ReadSpan(text, *span);
}

// One number followed by nothing but white space.
std::optional<double> ReadWholeDecimal(std::string_view text) {
    const auto span = ScanDecimal(text);
    if (!span || SkipSpace(text, span->end) != text.size()) {
        return std::nullopt;
    }
    return ReadSpan(text, *span);
}

// Optional white space, sign and digits; 0 without digits. Saturates at the
// limits of int, as a 32-bit long of the C library does.
int ReadLeadingInt(std::string_view text) {
    std::size_t position = SkipSpace(text, 0);
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    constexpr long long kMax = std::numeric_limits<int>::max();
    constexpr long long kMin = std::numeric_limits<int>::min();
    long long value = 0;
    for (; position < text.size() && IsDigit(text[position]); ++position) {
        value = std::min(value * 10 + (text[position] - '0'), kMax + 1);
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp(value, kMin, kMax));
}

template <class T> T PulledIntoRange(T value, T lower, T upper) {
    if (value < lower) {
        return lower;
    }
    if (value > upper) {
        return upper;
    }
    return value;
}

} // namespace

CNumEdit2::CNumEdit2(QWidget* parent) : QLineEdit(parent) {
    // Committed input-method text would bypass the check; keys come plain.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Edit fields of the platform this was made for take no drops.
    setAcceptDrops(false);
}

// --- Steps and ranges ------------------------------------------------------

void CNumEdit2::StepInt(int count) {
    const int value = GetInt();
    if (value < m_nLower || value > m_nUpper) {
        return;
    }
    const double moved =
        static_cast<double>(value) + std::trunc(static_cast<double>(count) * m_fStep);
    if (!(moved >= std::numeric_limits<int>::min() && moved <= std::numeric_limits<int>::max())) {
        return;
    }
    SetInt(static_cast<int>(moved));
}

void CNumEdit2::StepFloat(int count) {
    const double moved = GetFloat() + static_cast<double>(count) * m_fStep;
    SetFloat(PulledIntoRange<double>(moved, m_fLower, m_fUpper));
}

void CNumEdit2::GetRange(int& lower, int& upper) const {
    lower = m_nLower;
    upper = m_nUpper;
}

void CNumEdit2::GetRange(float& lower, float& upper) const {
    lower = m_fLower;
    upper = m_fUpper;
}

void CNumEdit2::SetRange(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
}

void CNumEdit2::SetRangeAsFloat(int lower, int upper) {
    SetRange(static_cast<float>(lower), static_cast<float>(upper));
}

void CNumEdit2::SetRange(float lower, float upper) {
    m_fLower = lower;
    m_fUpper = upper;
}

void CNumEdit2::SetDecimals(int decimals) {
    m_nDecimals = static_cast<uint8_t>(std::clamp(decimals, 0, 255));
}

// --- Validation ------------------------------------------------------------

std::string CNumEdit2::Text() const {
    return FromQString(text());
}

int CNumEdit2::Classify(const std::string& text, bool integerRules) const {
    if (text == "+" || text == "-") {
        return kLoneSign;
    }
    const auto number = ReadWholeDecimal(text);
    if (!number) {
        return kNotANumber;
    }
    if (integerRules) {
        // Only the integer at the start counts: 12.7 is as good as 12.
        const int value = ReadLeadingInt(text);
        return value < m_nLower || value > m_nUpper ? kOutOfRange : kValid;
    }
    return *number > m_fUpper || !(*number >= m_fLower) ? kOutOfRange : kValid;
}

int CNumEdit2::ValidateText(const std::string& text) const {
    return Classify(text, false);
}

int CNumEdit2::Validate() {
    const int code = Classify(Text(), IsIntegerKind());
    if (m_bShowErrors != 0 && (code == kOutOfRange || code == kNotANumber)) {
        ShowValidationError(code);
    }
    return code;
}

void CNumEdit2::ShowValidationError(int code) {
    MessageBoxRequest request;
    request.text =
        code == kOutOfRange ? "Given value is out of range.\n" : "Characters must be a number.\n";
    request.icon = MessageBoxIcon::Error;
    request.buttons = MessageBoxButtons::Ok;
    request.owner = static_cast<const QWidget*>(window());
    ShowMessageBox(request);
}

// --- Values ----------------------------------------------------------------

bool CNumEdit2::SetInt(int value) {
    if (value < m_nLower || value > m_nUpper) {
        return false;
    }
    setText(QString::number(value));
    setCursorPosition(static_cast<int>(text().size()));
    return true;
}

bool CNumEdit2::SetIntAsFloat(int value) {
    return SetFloat(static_cast<double>(value));
}

bool CNumEdit2::SetFloat(double value) {
    if (!(value >= m_fLower && value <= m_fUpper)) {
        return false;
    }
    GetFormat(value);
    // "%.<decimals>f" in the "C" locale; a float's range needs at most 40
    // digits before the point.
    std::array<char, 320> shown{};
    const auto [end, error] = std::to_chars(shown.data(), shown.data() + shown.size(), value,
                                            std::chars_format::fixed, m_nDecimals);
    if (error != std::errc()) {
        return false;
    }
    setText(QString::fromLatin1(shown.data(), end - shown.data()));
    setCursorPosition(static_cast<int>(text().size()));
    return true;
}

double CNumEdit2::GetFloat() const {
    const std::string text = Text();
    if (Classify(text, IsIntegerKind()) != kValid) {
        return m_fLower;
    }
    return ReadWholeDecimal(text).value_or(m_fLower);
}

int CNumEdit2::GetInt() const {
    const std::string text = Text();
    return Classify(text, IsIntegerKind()) == kValid ? ReadLeadingInt(text) : m_nLower;
}

double CNumEdit2::GetFloatRaw() const {
    return ReadLeadingDecimal(Text()).value_or(m_fLower);
}

int CNumEdit2::GetIntRaw() const {
    return ReadLeadingInt(Text());
}

std::optional<long long> CNumEdit2::WholeNumber() const {
    const std::string text = Text();
    std::size_t position = 0;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    if (position == text.size()) {
        return std::nullopt;
    }
    // Past ten digits no field's range is near; saturating keeps it out.
    constexpr long long kCap = 100'000'000'000LL;
    long long value = 0;
    for (; position < text.size(); ++position) {
        if (!IsDigit(text[position])) {
            return std::nullopt;
        }
        value = std::min(value * 10 + (text[position] - '0'), kCap);
    }
    return negative ? -value : value;
}

std::string CNumEdit2::GetFormat(double value) {
    // "%G": six significant digits, in the "C" locale.
    std::array<char, 64> shown{};
    const auto [end, error] = std::to_chars(shown.data(), shown.data() + shown.size(), value,
                                            std::chars_format::general, 6);
    if (error == std::errc()) {
        const std::string_view general(shown.data(), static_cast<std::size_t>(end - shown.data()));
        const std::size_t point = general.find('.');
        if (point != std::string_view::npos) {
            const std::size_t after = general.size() - point - 1;
            if (after > m_nDecimals) {
                m_nDecimals = static_cast<uint8_t>(std::min<std::size_t>(after, 255));
            }
        }
    }
    return "%." + std::to_string(m_nDecimals) + "f";
}

// --- Keys ------------------------------------------------------------------

bool CNumEdit2::ArrivesAsCharacter(const QKeyEvent& event) const {
    if (event.key() == Qt::Key_Backspace) {
        return true;
    }
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if ((modifiers & Qt::ControlModifier) != 0 &&
        (modifiers & (Qt::AltModifier | Qt::MetaModifier)) == 0 && event.key() >= Qt::Key_A &&
        event.key() <= Qt::Key_Z) {
        return true;
    }
    return IsTypedText(event);
}

bool CNumEdit2::event(QEvent* event) {
    if (event->type() == DropEndEventType()) {
        if (m_nDropping > 0) {
            --m_nDropping;
        }
        return true;
    }
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        IsEnterKey(*static_cast<QKeyEvent*>(event))) {
        // Enter reaches neither the edit nor the dialog's default button.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CNumEdit2::keyPressEvent(QKeyEvent* event) {
    if (IsSystemKey(*event)) {
        // Alt or Meta with a key is a system key, never a typed character:
        // the standard edit would insert its text unchecked.
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Paste) && !ArrivesAsCharacter(*event)) {
        // Shift+Insert: the same paste as Ctrl+V, checked the same way.
        PasteChecked(QClipboard::Clipboard);
        event->accept();
        return;
    }
    if (!ArrivesAsCharacter(*event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->text().size() > 1 && IsTypedText(*event)) {
        // Several characters in one press are several typed characters.
        for (const QChar typed : event->text()) {
            QKeyEvent single(QEvent::KeyPress, Qt::Key_unknown, event->modifiers(), QString(typed));
            OnChar(&single);
        }
        event->accept();
        return;
    }
    OnChar(event);
}

void CNumEdit2::inputMethodEvent(QInputMethodEvent* event) {
    for (const QChar typed : event->commitString()) {
        QKeyEvent single(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(typed));
        OnChar(&single);
    }
    event->accept();
}

void CNumEdit2::contextMenuEvent(QContextMenuEvent* event) {
    // The standard menu, translated as every edit's, with its Paste checked.
    QMenu* menu = createStandardContextMenu();
    // Qt names its Paste action by its text alone: the translated "&Paste",
    // a tab and the shortcut.
    const QString pasteText = QLineEdit::tr("&Paste") + QLatin1Char('\t') +
                              QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QStringLiteral("edit-paste") || action->text() == pasteText) {
            action->setObjectName(QStringLiteral("edit-paste"));
            action->disconnect();
            connect(action, &QAction::triggered, this,
                    [this] { PasteChecked(QClipboard::Clipboard); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void CNumEdit2::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        PasteChecked(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// A drop would place its text unchecked, where the user let go: refused.
void CNumEdit2::dragEnterEvent(QDragEnterEvent* event) {
    event->ignore();
}

void CNumEdit2::dragMoveEvent(QDragMoveEvent* event) {
    event->ignore();
}

void CNumEdit2::dropEvent(QDropEvent* event) {
    event->ignore();
}

void CNumEdit2::PasteChecked(QClipboard::Mode mode) {
    if (isReadOnly()) {
        return;
    }
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    const bool integer = IsIntegerKind();
    const int intBefore = integer ? GetInt() : 0;
    const double floatBefore = integer ? 0.0 : GetFloat();
    insert(pasted);
    CheckTypedText(intBefore, floatBefore);
}

void CNumEdit2::OnChar(QKeyEvent* event) {
    // A key queued behind a rejected one is dropped unprocessed; a space is
    // never typed.
    if (m_nDropping > 0 || event->text() == QStringLiteral(" ")) {
        event->accept();
        return;
    }
    const bool integer = IsIntegerKind();
    const int intBefore = integer ? GetInt() : 0;
    const double floatBefore = integer ? 0.0 : GetFloat();
    QLineEdit::keyPressEvent(event);
    CheckTypedText(intBefore, floatBefore);
}

void CNumEdit2::CheckTypedText(int intBefore, double floatBefore) {
    switch (Validate()) {
    case kValid:
        if (!IsIntegerKind()) {
            GetFormat(GetFloat());
        }
        break;
    case kNotANumber:
        if (IsIntegerKind()) {
            SetInt(intBefore);
        } else {
            SetFloat(floatBefore);
        }
        selectAll();
        DropQueuedCharacters();
        break;
    case kOutOfRange:
        PullIntoRange();
        break;
    default: // a lone sign waits for its digits
        break;
    }
}

void CNumEdit2::PullIntoRange() {
    if (IsIntegerKind()) {
        SetInt(PulledIntoRange(GetIntRaw(), m_nLower, m_nUpper));
    } else {
        SetFloat(PulledIntoRange<double>(GetFloatRaw(), m_fLower, m_fUpper));
    }
}

void CNumEdit2::DropQueuedCharacters() {
    // Whatever is already queued for this control lies before the marker.
    ++m_nDropping;
    QCoreApplication::postEvent(this, new QEvent(DropEndEventType()));
}
