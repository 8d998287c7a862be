/*
 * Offers the adapter records in a combo box and keeps the address of the chosen one in
 * m_strSelectedIp. SetRecords has to run before the dialog is initialised, since OnInitDialog
 * fills the list from m_records. The list holds only texts, so a selection is traced back by
 * building each record's text again and comparing; both directions must therefore use
 * AdapterEntryText.
 */
#include "module/AdapterSelectDialog.h"

#include "i18n/Translator.h"
#include "module/CorvianApp.h"
#include "platform/ComboBoxCtrl.h"
#include "res/ResourceIds.h"
#include "util/TextUtil.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kDescriptionChars = 100;
constexpr size_t kConvertedSize = 200;

bool IsEmptySlot(const NETCARDINFO& record) {
    return record.description[0] == 0;
}

// The length is bounded by the field size, so an address that fills its field without an ending
// zero is not read past its end.
std::string AddressOf(const NETCARDINFO& record) {
    return {record.address, strnlen(record.address, sizeof record.address)};
}

} // namespace

std::string AdapterEntryText(const NETCARDINFO& record) {
    char converted[kConvertedSize] = {};
    unsigned needed = 0;
    // A failed conversion leaves the entry as ":[address]", which still shows the adapter and can
    // still be matched.
    if (!WideToOem(record.description, converted, sizeof converted, needed))
        converted[0] = '\0';
    return std::string(converted) + ":[" + AddressOf(record) + "]";
}

CAdapterSelectDialog::CAdapterSelectDialog() : CDialogBase(IDD_NETCARD_SELECT, nullptr) {
    BindNotify(IDC_NETCARD_ADAPTERS, ControlNotification::SelectionChange,
               [this] { OnSelectionChange(); });
}

// The pointer must lead to at least as many records as m_records holds; every slot is read, empty
// ones too.
void CAdapterSelectDialog::SetRecords(const NETCARDINFO* records) {
    for (size_t i = 0; i < m_records.size(); ++i) {
        NETCARDINFO& copy = m_records[i];
        // The reset zeroes the whole description, so after 99 copied characters the one at index
        // 99 is the ending zero.
        copy = NETCARDINFO{};
        // Keep the first 100 characters, the last of them giving way to the
        // ending zero, so the copy is always terminated.
        std::copy_n(records[i].description, kDescriptionChars - 1, copy.description);
        std::memcpy(copy.secondText, records[i].secondText, sizeof copy.secondText);
        std::memcpy(copy.address, records[i].address, sizeof copy.address);
        copy.secondText[sizeof copy.secondText - 1] = '\0';
        copy.address[sizeof copy.address - 1] = '\0';
        copy.flag = 1;
    }
}

bool CAdapterSelectDialog::OnInitDialog() {
    // m_comboAdapters starts as null and is bound in DoDataExchange, which must have run before
    // the entries are added below.
    CDialogBase::OnInitDialog();
    CTranslator translator;
    TheApp().CopyTranslator(translator);
    translator.TranslateWindow(*this);

    m_strSelectedIp = TheApp().m_strAdapterIp;
    int chosen = -1;
    for (const NETCARDINFO& record : m_records) {
        if (IsEmptySlot(record))
            continue;
        // The entry number can differ from the record's position because empty slots are skipped:
        // with slot 0 empty, record 1 becomes the first entry.
        const int entry = m_comboAdapters->AddString(AdapterEntryText(record));
        // Testing chosen last keeps the first match when several records share the address.
        if (!m_strSelectedIp.empty() &&
            strcasecmp(m_strSelectedIp.c_str(), AddressOf(record).c_str()) == 0 && chosen < 0)
            chosen = entry;
    }
    // Without a match this passes -1, and m_strSelectedIp keeps the stored address until the user
    // selects an entry.
    m_comboAdapters->SetCurSel(chosen);
    return true;
}

void CAdapterSelectDialog::DoDataExchange(bool saveAndValidate) {
    CDialogBase::DoDataExchange(saveAndValidate);
    ExchangeControl(IDC_NETCARD_ADAPTERS, m_comboAdapters);
}

// A text that is empty or matches no record leaves the former choice in place.
void CAdapterSelectDialog::OnSelectionChange() {
    const std::string text = m_comboAdapters->GetLBText(m_comboAdapters->GetCurSel());
    if (text.empty())
        return;
    const int position = FindAdapterByText(text);
    if (position >= 0)
        m_strSelectedIp = AddressOf(m_records[static_cast<size_t>(position)]);
}

int CAdapterSelectDialog::FindAdapterByText(const std::string& text) const {
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (!IsEmptySlot(m_records[i]) &&
            strcasecmp(AdapterEntryText(m_records[i]).c_str(), text.c_str()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
