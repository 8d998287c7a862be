#pragma once
// The IP address field: four numbers from 0 to 255 separated by dots. Its
// text is the dotted address, a number left blank reading as 0; setting a
// text fills the numbers from its dotted parts.

#include "platform/ControlText.h"

#include <QFrame>

#include <array>
#include <cstdint>
#include <string>

class QLineEdit;

class CIpAddressCtrl : public QFrame, public IControlText {
public:
    explicit CIpAddressCtrl(QWidget* parent = nullptr);

    void SetAddress(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth);
    // Fills the four numbers (blank ones as 0); returns how many were not blank.
    int GetAddress(std::array<uint8_t, 4>& address) const;
    void ClearAddress();
    bool IsBlank() const;

    std::string GetControlText() const override;
    void SetControlText(const std::string& text) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnFieldEdited(std::size_t field);
    void FocusField(std::size_t field);
    std::size_t FieldOf(const QObject* object) const;

    std::array<QLineEdit*, 4> m_fields{};
};
