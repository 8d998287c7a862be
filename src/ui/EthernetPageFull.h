#pragma once
// The Ethernet page of the first model family: the full parameter block,
// local settings, web server, a TCP and a UDP server and eight targets, with
// the checks a write must pass.

#include "config/EthernetParams.h"
#include "ui/EthernetPage.h"

#include <array>
#include <optional>
#include <vector>

class CEthernetPageFull : public CEthernetPage {
public:
    explicit CEthernetPageFull(CDialogBase* configWindow);

    // The operation code of every page of this variant.
    static int s_nOperation;

    // The values the controls exchange with the page (switches 0/1); the
    // constructor sets them to the block's defaults.
    int m_bWebServer = 0;
    int m_bTcpServer = 0;
    int m_bUdpServer = 0;
    std::array<int, 8> m_bTarget{};
    int m_bDhcp = 0;
    int m_nWebPort = 0;
    int m_nTcpPort = 0;
    int m_nUdpPort = 0;
    std::array<int, 8> m_nTargetPort{};
    int m_nTcpKeepAlive = 0;
    std::array<int, 8> m_nTargetKeepAlive{};
    int m_nTcpTimeout = 0;
    int m_nUdpTimeout = 0;
    std::array<int, 8> m_nTargetTimeout{};
    // How many targets may be used: 8 minus max clients.
    int m_nTargetCount = 8;

private:
    // The MAC address of the write under way, as its check read it.
    MacBytes m_macToWrite{};
    // The block the last read gave, as it came and as decoded: a write puts
    // back what no control shows, and a number field may hold its read value
    // outside its range.
    std::vector<uint8_t> m_lastReadBlock;
    std::optional<EthernetParams> m_lastRead;

protected:
    void DoDataExchange(bool saveAndValidate) override;
    void InitControls() override;
    void ApplyEnableRules() override;
    // The MAC address as typed.
    bool CheckTypedTexts() override;
    std::vector<WriteField> NumberFields() const override;
    std::vector<WriteField> AddressFields() const override;
    // The firmware's port rules.
    bool CheckNumbers() override;
    WriteBlock BuildWriteBlock() override;
    WriteField AddressFieldOf(const AddressFault& fault) const override;
    PageReplyStatus DecodeReadReply() override;
    std::vector<std::string> FieldsDiffering(std::span<const uint8_t> written,
                                             std::span<const uint8_t> read) const override;

private:
    void OnMaxClientsChosen();
    EthernetParams BuildParams() const;
    // "Target 3 Port": the row and the column's heading.
    WriteField TargetField(int id, int target, int headingId) const;
    // With the value the last read gave the field, when there was a read.
    WriteField HeldField(WriteField field, uint32_t EthernetParams::*value) const;
    WriteField HeldTargetField(int id, int target, int headingId,
                               uint32_t EthernetTarget::*value) const;
    void ShowProtocol(const EthernetParams& params);
    // The block's values into the page's values; the controls are left.
    void TakeValues(const EthernetParams& params);
    void ShowParams(const EthernetParams& params);
};
