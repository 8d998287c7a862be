#pragma once
// "NetCard Select": the computer's adapters as the probe library reports
// them; the chosen one's address becomes the module's adapter.

#include "module/NetCardInfo.h"
#include "platform/DialogBase.h"

#include <array>
#include <string>

class CComboBoxCtrl;

class CAdapterSelectDialog : public CDialogBase {
public:
    CAdapterSelectDialog();

    // The dialog's copy of the records: descriptions cut to fit with their
    // ending zero, the flag set to 1.
    void SetRecords(const NETCARDINFO* records);
    // Position of the first record (empty slots counted) whose entry text
    // equals the text without regard to case, or -1.
    int FindAdapterByText(const std::string& text) const;

    std::string m_strSelectedIp;
    CComboBoxCtrl* m_comboAdapters = nullptr;
    std::array<NETCARDINFO, kNetCardRecordCount> m_records{};

protected:
    bool OnInitDialog() override;
    void DoDataExchange(bool saveAndValidate) override;

private:
    void OnSelectionChange();
};

// "description:[address]", the description in the locale's character set;
// an empty description part when it does not fit 200 bytes.
std::string AdapterEntryText(const NETCARDINFO& record);
