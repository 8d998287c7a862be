#pragma once
// The Ethernet page of the second model family: the compact parameter
// block, local settings, one keep-alive and one timeout, and two sockets.
// A write has no checks of its own; the shared ones apply (number fields,
// address rules, the question before values were read).

#include "config/EthernetParams.h"
#include "ui/EthernetPage.h"

#include <optional>
#include <vector>

class CEthernetPageCompact : public CEthernetPage {
public:
    explicit CEthernetPageCompact(CDialogBase* configWindow);

    // The operation code of every page of this variant.
    static int s_nOperation;

    int m_bDhcp = 0;
    int m_nTimeout = 0;
    int m_nKeepAlive = 0;
    int m_nSocket1Port = 0;
    int m_bSocket2 = 0;
    int m_nSocket2SourcePort = 0;
    int m_nSocket2DestPort = 0;

protected:
    void DoDataExchange(bool saveAndValidate) override;
    void InitControls() override;
    void ApplyEnableRules() override;
    std::vector<WriteField> NumberFields() const override;
    std::vector<WriteField> AddressFields() const override;
    WriteBlock BuildWriteBlock() override;
    WriteField AddressFieldOf(const AddressFault& fault) const override;
    PageReplyStatus DecodeReadReply() override;
    std::vector<std::string> FieldsDiffering(std::span<const uint8_t> written,
                                             std::span<const uint8_t> read) const override;

private:
    EthernetParamsCompact BuildParams() const;
    // With the value the last read gave the field, when there was a read.
    WriteField HeldField(WriteField field, uint32_t EthernetParamsCompact::*value) const;

    // The block the last read gave, as it came and as decoded.
    std::vector<uint8_t> m_lastReadBlock;
    std::optional<EthernetParamsCompact> m_lastRead;
    // The block's values into the page's values; the controls are left.
    void TakeValues(const EthernetParamsCompact& params);
    void ShowParams(const EthernetParamsCompact& params);
};
