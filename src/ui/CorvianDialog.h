#pragma once
// "Network Search": the window the module runs for the host. It owns the UDP
// socket, the receive thread and the shared lists; it searches, lists the
// controllers that answer, and carries out the device operations that the
// Login dialog and the configuration windows ask for by posted messages.

#include "platform/DialogBase.h"
#include "protocol/Records.h"
#include "protocol/ReplyMatcher.h"
#include "transport/DeviceLists.h"
#include "transport/Log.h"
#include "transport/ReceiveThread.h"
#include "transport/UdpSocket.h"
#include "util/LocalTime.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CBasicDialog;
class CListViewCtrl;
class CLoginDialog;
class CTextProgressCtrl;
struct DeviceInfo;
struct ReplyTimings;

inline constexpr int kSearchTimerId = 2;
inline constexpr int kSearchTimerPeriodMs = 1000;
inline constexpr uint32_t kSearchDurationMs = 4000;
inline constexpr int kSearchSteps = 4;
// The login's three passes, a second apart, driven by a timer so that the
// window keeps painting and answering between them.
inline constexpr int kLoginTimerId = 3;
inline constexpr int kLoginPasses = 3;
inline constexpr int kLoginPauseMs = 1000;
// Fires at the next time-out of a request in flight.
inline constexpr int kReplyTimerId = 4;

// Where a reply came from: the datagram's sender address and port.
struct ReplySender {
    std::array<uint8_t, 4> address{};
    uint16_t port = 0; // host order
};

class CCorvianDialog : public CDialogBase, private CDatagramSink {
public:
    explicit CCorvianDialog(QWidget* parent = nullptr);
    ~CCorvianDialog() override;

    // Progress to step / steps of the bar, cut toward zero.
    void SetProgress(int step, int steps);
    // A listed row's CPU ID, as received, equals the bytes exactly.
    bool IsCpuIdListed(const std::string& text) const;
    // One received datagram: unwrap, check, hand to the reply handler of its
    // code. 1 handled, 0 too short or refused, -2 did not unwrap or check.
    // Counts the datagram's real length + 4, so replies longer than 251 bytes
    // are read whole.
    int OnRecvData(const ReceivedDatagram& datagram);
    // A bare record, whose length byte is all there is to count.
    int OnRecvData(const RECVDATA& record);
    // One tick of the search timer: sends the search request, or ends the
    // search 4000 ms or more after it started.
    void SendProc();

    // Where the search reads the local time; tests drive it.
    LocalTime (*m_pfnLocalTime)() = &GetLocalTime;

    CTextProgressCtrl* m_progress = nullptr;
    CListViewCtrl* m_listDevices = nullptr;
    std::unique_ptr<CLoginDialog> m_pLoginDialog;
    std::unique_ptr<CBasicDialog> m_pConfigWindow;
    CUdpSocket m_socket;
    uint16_t m_nTransaction = 0;
    CReceiveThread m_hRecvThread;
    int m_bLoggedIn = 0;
    int m_bLoginErrorShown = 0;
    int m_bTimerRunning = 0;
    LocalTime m_timeSearchStart{};
    int m_bSearching = 0;
    CDeviceLists m_lists;
    std::array<std::string, 5> m_strColumnHeadings;
    // Which request each reply answers; replies that answer none are dropped.
    CReplyMatcher m_replyMatcher;

    // A login whose passes are still to come.
    bool IsLoginPending() const { return m_bLoginPending; }
    // A login sent and neither answered nor timed out.
    bool IsLoginUnderWay() const;
    // Filled while set: where the handling of received datagrams spends its
    // time (the scaling benchmark sets it).
    ReplyTimings* m_pReplyTimings = nullptr;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(bool saveAndValidate) override;
    intptr_t OnMessage(unsigned message, uintptr_t first, intptr_t second,
                       CMessagePayload* payload) override;
    void OnTimer(int id) override;
    void OnDestroy() override;

private:
    // Transport.
    int InitSocketDLL();
    int InitSocket();
    bool StartReceiving();
    void StartSearchTimer();
    void StopSearchTimer();
    intptr_t OnReceivedDatagram();
    // The receive thread's hand-over: queued, and the window woken.
    void OnDatagrams(std::span<const ReceivedDatagram> datagrams) override;
    int OnRecvData(const RECVDATA& record, int count, uint16_t senderPort);
    // Posts UM_RECV_DATA unless one is already on its way.
    void WakeForDatagrams();

    // Buttons and the list.
    void OnSearch();
    void OnNetCardSelect();
    void OnListDoubleClick();
    void OnListRightClick();

    // Replies.
    int OnSearchReply(std::span<const uint8_t> frame, const ReplySender& sender);
    int OnLoginReply(std::span<const uint8_t> frame, const ReplySender& sender);
    int OnSetPasswordReply(std::span<const uint8_t> frame, const ReplySender& sender);
    int OnTransmitReply(std::span<const uint8_t> frame, const ReplySender& sender);
    int OnLogoutResetReply(std::span<const uint8_t> frame, const ReplySender& sender);
    void ListDevice(const DeviceInfo& info, uint16_t senderPort);
    // The selected row's address and the port its search reply came from.
    bool IsFromSelectedDevice(const ReplySender& sender, const char* reply) const;
    void SubmitRecvLog();
    int OpenConfigWindow(uint8_t model);
    void EndUnsupportedLogin(uint8_t model);
    // A transmit refused because the controller's login is gone.
    void ShowLoginEnded();
    // What the reply answers; logged when it answers nothing still ours.
    CReplyMatcher::Result MatchReply(uint8_t command, const std::string& cpuId,
                                     std::optional<uint16_t> pageCommand, const char* reply);
    void OnLoginAnswer(const CReplyMatcher::Result& match, uint8_t status);
    void LogCpuIdConflict(const DeviceInfo& info);

    // Device operations.
    int OnLogin(const int* answer);
    void SendLoginPass();
    void OnLoginTimer();
    // Ends the passes still to come and the Login dialog with them.
    void CancelLoginPasses(const char* reason);
    void FinishLoginPasses();
    // A request went out: noted, and the time-out timer set for it.
    CReplyMatcher::RequestId NoteSent(CReplyMatcher::Kind kind, uint16_t pageCommand = 0);
    void ArmReplyTimer();
    void OnReplyTimeout();
    void OnLoginTimedOut();
    void OnPasswordChangeTimedOut(CReplyMatcher::RequestId id);
    // Shown by the configuration window while it is open, else by this one.
    void ShowFromConfigWindow(const std::string& text, MessageBoxIcon icon);
    // The controller the selected row names: its CPU ID and address.
    std::string SelectedControllerName() const;
    // Logs out the selected controller (a login nobody holds any more).
    void SendLogout();
    int OnSetPassword();
    int OnTransmit(const int* operation);
    // True when the request went out (or its send failed and was logged).
    bool TransmitData(std::span<const uint8_t> pageRequest);
    int OnLogoutReset(const int* choice);
    int SelectedRow() const;
    // The selected row's CPU ID as its controller sent it; empty for none.
    std::string SelectedCpuId() const;
    // Sends an envelope to every controller; false (logged with the format
    // and errno) when the send failed.
    bool Broadcast(std::span<const uint8_t> envelope, const char* errorFormat,
                   const char* file = nullptr, int line = 0);
    void ShowText(unsigned stringId, const char* fallback);
    // A request the user asked for does not fit one datagram: the owner (or
    // this window) says so.
    void ShowRequestTooLong(const CDialogBase* owner);

    // The CPU ID bytes of each row as received, by row: requests and
    // comparisons use these, never the column's shown text.
    std::vector<std::string> m_rowCpuIds;
    // The log lines of the datagram being handled, handed to the log
    // together: one turn of its lock per reply instead of one per line.
    CLogBatch m_recvLog;
    // The port each row's search reply came from.
    std::vector<uint16_t> m_rowPorts;
    // The address each row's search reply came from (its IP Address column).
    std::vector<std::array<uint8_t, 4>> m_rowAddresses;
    // The same bytes, each with its row, for IsCpuIdListed and the
    // conflict line: one look-up per repeated reply, however long the list.
    std::unordered_map<std::string, size_t> m_listedCpuIds;
    std::atomic<bool> m_bWakePosted{false};
    std::vector<uint8_t> m_loginRequest; // the envelope every pass sends
    int m_nLoginPassesSent = 0;
    bool m_bLoginPending = false;
    // The login under way, and whom it is for, as the user knows it.
    CReplyMatcher::RequestId m_loginRequestId = 0;
    std::string m_strLoginController;
    // Each password change in flight or timed out, with its new user name.
    std::unordered_map<CReplyMatcher::RequestId, std::string> m_passwordChanges;
};

// The running row number of the device list.
extern int g_nDeviceCount;
