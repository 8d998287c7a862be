#pragma once
// A single-line edit that keeps its text a number within a range while the
// user types: a keystroke that would leave something other than a number is
// undone (the old value comes back, selected, and the keys typed after it
// and not yet handled are dropped), and a number outside the range is
// pulled to the nearest bound at once. Enter is swallowed.
//
// The keys that reach an edit as typed characters on the platform this
// control was made for go through that check: printable text, Backspace and
// Ctrl with a letter (so Ctrl+V, Ctrl+X and Ctrl+Z). Every other way text
// comes in is checked as Ctrl+V is: Shift+Insert, the context menu's Paste,
// the X11 middle-button paste, committed input-method text. Drops are
// refused whole. Delete and the menu's Cut and Delete stay the standard
// edit's, unchecked: they can leave a text such as 0 out of 5 to 60, which
// is why a write reads its fields with WholeNumber() and refuses what is
// not a whole number in the range. A press with Alt or Meta held is a
// system key there and types nothing: it is ignored.
//
// The keys dropped after a rejection are those already waiting for the
// control: character keys that arrive before the event loop next handles its
// posted events. (Tests that type with QTest after a rejected key handle the
// posted events first.) Caret keys, Tab and Enter are never dropped.
//
// Numbers are read as the C library reads them in the "C" locale, whatever
// the process locale: decimal only (sign, digits, decimal point, exponent).

#include <QClipboard>
#include <QLineEdit>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

class CNumEdit2 : public QLineEdit {
public:
    // Kinds.
    static constexpr int kDecimal = 1;
    static constexpr int kInteger = 3;
    // What Validate() says of a text.
    static constexpr int kValid = 0;
    static constexpr int kOutOfRange = 1;
    static constexpr int kNotANumber = 2;
    static constexpr int kLoneSign = 3;

    explicit CNumEdit2(QWidget* parent = nullptr);

    // Integer kind: when the value lies in the range, moves it by count steps.
    void StepInt(int count);
    // Decimal kind: moves the value by count steps, kept in the range.
    void StepFloat(int count);
    float GetStep() const { return m_fStep; }
    void SetStep(int step) { m_fStep = static_cast<float>(step); }
    void SetStep(float step) { m_fStep = step; }

    void GetRange(int& lower, int& upper) const;
    void GetRange(float& lower, float& upper) const;
    // The integer range, bounds included.
    void SetRange(int lower, int upper);
    // The decimal range, from integers or from floats.
    void SetRangeAsFloat(int lower, int upper);
    void SetRange(float lower, float upper);

    bool GetShowErrors() const { return m_bShowErrors != 0; }
    void SetShowErrors(bool show) { m_bShowErrors = show ? 1 : 0; }

    // A text by the decimal rules: kValid, kOutOfRange, kNotANumber, kLoneSign.
    int ValidateText(const std::string& text) const;
    // The control's own text by the rules of its kind; with the error switch
    // on, a failure is shown in a message box.
    int Validate();

    void SetType(int type) { m_nType = type; }
    int GetType() const { return m_nType; }
    void SetDecimals(int decimals);
    int GetDecimals() const { return m_nDecimals; }

    // Show the value with the caret at the end; false (and nothing changed)
    // when it lies outside the range of the kind.
    bool SetInt(int value);
    bool SetIntAsFloat(int value);
    bool SetFloat(double value);

    // The text's value when it is valid, otherwise the lower bound.
    double GetFloat() const;
    int GetInt() const;
    // The text read unchecked: the decimal number at its start (the lower
    // decimal bound when there is none), the integer at its start (0 when
    // there is none, saturated at the limits of int).
    double GetFloatRaw() const;
    int GetIntRaw() const;

    // The fixed-point format for the value, "%.<n>f": n grows to the number
    // of bytes after the point of the value shown with "%G".
    std::string GetFormat(double value);

    // The text as a whole number: an optional sign and decimal digits,
    // nothing else (no space, point or exponent); nullopt otherwise. Wider
    // than int, so that no text wraps into the range.
    std::optional<long long> WholeNumber() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool IsIntegerKind() const { return m_nType == kInteger; }
    std::string Text() const;
    int Classify(const std::string& text, bool integerRules) const;
    bool ArrivesAsCharacter(const QKeyEvent& event) const;
    void OnChar(QKeyEvent* event);
    // A paste by any road, checked as the typed Ctrl+V is.
    void PasteChecked(QClipboard::Mode mode);
    // After the standard edit took a typed key: undo it, or pull into range.
    void CheckTypedText(int intBefore, double floatBefore);
    void PullIntoRange();
    void DropQueuedCharacters();
    void ShowValidationError(int code);

    uint8_t m_nDecimals = 0;
    int m_bShowErrors = 0;
    float m_fStep = 1.0f;
    float m_fLower = std::numeric_limits<float>::lowest();
    float m_fUpper = std::numeric_limits<float>::max();
    int m_nLower = 0;
    int m_nUpper = -1;
    int m_nType = 0;
    // Rejections whose earlier queued keys are still being dropped.
    int m_nDropping = 0;
};
