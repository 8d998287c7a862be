#pragma once
// The Ethernet page of the first model family: the full parameter block,
// local settings, web server, a TCP and a UDP server and eight targets, with
// the checks a write must pass.

#include "config/EthernetParams.h"
#include "ui/EthernetPage.h"

#include <array>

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

protected:
    void DoDataExchange(bool saveAndValidate) override;
    void InitControls() override;
    void ApplyEnableRules() override;
    void OnWrite() override;
    void DecodeReadReply() override;

private:
    void OnMaxClientsChosen();
    // The block from the values and controls; false (and the user told)
    // when the input does not pass the checks.
    bool BuildParams(EthernetParams& params);
    // The block's values into the page's values; the controls are left.
    void TakeValues(const EthernetParams& params);
    void ShowParams(const EthernetParams& params);
};
