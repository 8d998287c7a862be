#include "ui/CorvianDialog.h"

#include "protocol/ScreenedReply.h"

#include "i18n/Translator.h"
#include "module/CorvianApp.h"
#include "platform/ListViewCtrl.h"
#include "platform/WindowMessages.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/ReplyScreen.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "transport/Log.h"
#include "ui/LoginDialog.h"
#include "ui/ReplyTimings.h"
#include "ui/controls/BasicDialog.h"
#include "ui/controls/TextProgressCtrl.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

int g_nDeviceCount = 0;

namespace {

constexpr auto kReceiveSlice = std::chrono::milliseconds(10);
constexpr size_t kRecordsPerClockRead = 16;
constexpr auto kReceiveGather = std::chrono::milliseconds(1);

struct Column {
    unsigned heading;
    const char* fallback;
    int width;
};

constexpr std::array<Column, 5> kColumns = {{
    {IDS_COLUMN_INDEX, "Index", 60},
    {IDS_COLUMN_DEVICE_NAME, "DeviceName", 120},
    {IDS_COLUMN_IP_ADDRESS, "IP Address", 120},
    {IDS_COLUMN_MAC_ADDRESS, "MAC Address", 140},
    {IDS_COLUMN_CPU_ID, "CPU ID", 180},
}};

} // namespace

CCorvianDialog::CCorvianDialog(QWidget* parent)
    : CDialogBase(IDD_NETWORK_SEARCH, parent),
      m_replyMatcher(std::chrono::milliseconds(TheApp().ReplyTimeoutMs())) {
    UseControlClass<CTextProgressCtrl>(kClassTextProgress);
    // The draws of transaction numbers and keys differ from one run to the next.
    SeedRandom(static_cast<uint32_t>(std::time(nullptr)));
    m_timeSearchStart = GetLocalTime();
    for (size_t i = 0; i < kColumns.size(); ++i)
        m_strColumnHeadings[i] = TheApp().GetString(kColumns[i].heading);
    InitSocketDLL();
    InitSocket();

    BindCommand(IDC_SEARCH, [this] { OnSearch(); });
    BindCommand(IDC_NETCARD_SELECT, [this] { OnNetCardSelect(); });
    BindNotify(IDC_DEVICE_LIST, ControlNotification::DoubleClick, [this] { OnListDoubleClick(); });
    BindNotify(IDC_DEVICE_LIST, ControlNotification::RightClick, [this] { OnListRightClick(); });
}

CCorvianDialog::~CCorvianDialog() {
    // The window's end has stopped the thread already unless it never had a
    // window; stop it before anything it could reach goes.
    m_hRecvThread.Stop();
    m_pLoginDialog.reset();
    m_pConfigWindow.reset();
    m_lists.ClearReceivedQueue();
    m_lists.ClearDeviceEntries();
}

bool CCorvianDialog::OnInitDialog() {
    CDialogBase::OnInitDialog();
    CTranslator translator;
    TheApp().CopyTranslator(translator);
    translator.TranslateWindow(*this);

    ShowDlgItem(IDC_NETCARD_SELECT, true);
    EnableDlgItem(IDC_NETCARD_SELECT, true);
    for (size_t i = 0; i < kColumns.size(); ++i)
        m_listDevices->InsertColumn(static_cast<int>(i), m_strColumnHeadings[i], kColumns[i].width);
    m_listDevices->SetGridLines(true);
    m_listDevices->SetFullRowSelect(true);
    m_progress->SetRange(0, 100);
    m_progress->SetPos(0);

    if (StartReceiving())
        EnableDlgItem(IDC_SEARCH, true);
    return true;
}

void CCorvianDialog::DoDataExchange(bool saveAndValidate) {
    CDialogBase::DoDataExchange(saveAndValidate);
    ExchangeControl(IDC_SEARCH_PROGRESS, m_progress);
    ExchangeControl(IDC_DEVICE_LIST, m_listDevices);
}

intptr_t CCorvianDialog::OnMessage(unsigned message, uintptr_t first, intptr_t second,
                                   CMessagePayload* payload) {
    switch (message) {
    case UM_RECV_DATA:
        return OnReceivedDatagram();
    case UM_NOP:
        return 1;
    case UM_LOGIN:
        return OnLogin(reinterpret_cast<const int*>(second));
    case UM_SET_PASSWORD:
        return OnSetPassword();
    case UM_TRANSMIT:
        return OnTransmit(reinterpret_cast<const int*>(second));
    case UM_LOGOUT_RESET:
        return OnLogoutReset(reinterpret_cast<const int*>(second));
    default:
        return CDialogBase::OnMessage(message, first, second, payload);
    }
}

void CCorvianDialog::OnTimer(int id) {
    switch (id) {
    case kSearchTimerId:
        SendProc();
        break;
    case kLoginTimerId:
        OnLoginTimer();
        break;
    case kReplyTimerId:
        OnReplyTimeout();
        break;
    default:
        break;
    }
    CDialogBase::OnTimer(id);
}

void CCorvianDialog::OnDestroy() {
    CancelLoginPasses("the window ends");
    m_replyMatcher.Clear();
    m_loginRequestId = 0;
    m_passwordChanges.clear();
    m_hRecvThread.Stop();
    CDialogBase::OnDestroy();
    m_lists.ClearReceivedQueue();
    m_lists.ClearDeviceEntries();
    // The rows go with the window; a window built again starts with none.
    m_rowCpuIds.clear();
    m_rowPorts.clear();
    m_rowAddresses.clear();
    m_listedCpuIds.Clear();
    m_progress = nullptr;
    m_listDevices = nullptr;
}

void CCorvianDialog::SetProgress(int step, int steps) {
    if (!m_progress || steps == 0)
        return;
    m_progress->SetPos(static_cast<int>(static_cast<double>(step) / steps * 100));
    m_progress->update();
}

bool CCorvianDialog::IsCpuIdListed(const std::string& text) const {
    return m_listedCpuIds.Find(text).has_value();
}

// --- Transport ---------------------------------------------------------------

int CCorvianDialog::InitSocketDLL() {
    // POSIX sockets need no library start.
    return 0;
}

int CCorvianDialog::InitSocket() {
    return OpenSearchSocket(TheApp().m_strAdapterIp, m_socket);
}

bool CCorvianDialog::StartReceiving() {
    m_bWakePosted = false;
    // The record is queued and the window woken by one message at a time:
    // each datagram is processed once, in order, and a burst does not flood
    // the window's message queue. Junk is dropped before it takes a place
    // in the queue or a turn of the window.
    // What the screen reads of each datagram comes with it: the window
    // takes it as it stands.
    const uint8_t oemCode = TheApp().GetOemCode();
    // A burst reaches the window in full batches: a millisecond's wait, far
    // below what the eye sees, spares a turn of the window per few replies.
    m_hRecvThread.SetGatherTime(kReceiveGather);
    const int started = m_hRecvThread.StartReading(
        m_socket.Get(), *this, [oemCode](const ReceivedDatagram& datagram, ScreenedReply& into) {
            return ScreenReply(datagram, oemCode, into);
        });
    if (!started)
        LogMessage("OnInitDialog: Create RECVPARAM Object Error!\n");
    return started != 0;
}

void CCorvianDialog::StartSearchTimer() {
    m_timeSearchStart = m_pfnLocalTime();
    if (m_bTimerRunning == 0) {
        SetTimer(kSearchTimerId, kSearchTimerPeriodMs);
        m_bTimerRunning = 1;
    }
}

void CCorvianDialog::StopSearchTimer() {
    if (m_bTimerRunning == 1) {
        KillTimer(kSearchTimerId);
        m_bTimerRunning = 0;
    }
}

void CCorvianDialog::SendProc() {
    std::array<uint8_t, 100> frame{};
    std::array<uint8_t, 100> envelope{};
    const CDeviceManager manager(m_nTransaction);
    const int frameLength = manager.BuildSearch(frame);
    const int envelopeLength =
        frameLength > 0 ? manager.Wrap(std::span(frame).first(frameLength), envelope) : -1;

    // Read as unsigned: a clock set back ends the search at once.
    const auto elapsed =
        static_cast<uint32_t>(MillisecondsBetween(m_pfnLocalTime(), m_timeSearchStart));
    if (elapsed >= kSearchDurationMs) {
        StopSearchTimer();
        EnableDlgItem(IDC_SEARCH, true);
        SetProgress(kSearchSteps, kSearchSteps);
        m_bSearching = 0;
        LogSharedAddresses();
        return;
    }
    if (envelopeLength < 0) {
        // Nothing was sent, so errno would tell of something else.
        LogMessage("SendProc: the search request could not be built (frame %d, envelope %d), "
                   "nothing sent\n",
                   frameLength, envelopeLength);
    } else if (m_socket.SendTo(kSearchAddress, kSearchPort,
                               std::span(envelope).first(envelopeLength)) < 0) {
        const int error = errno;
        LogMessage("SendProc sendto error!, error code is %d\n", error);
    }
    SetProgress(static_cast<int>(elapsed / 1000), kSearchSteps);
}

intptr_t CCorvianDialog::OnReceivedDatagram() {
    // One record at a time and no lock held while it is handled: a handler
    // may run a modal window, whose nested messages go on taking records in
    // arrival order. A burst (a large plant answering a search) is handled in
    // slices, each ending with a message for the rest, so that the window
    // keeps painting and answering meanwhile.
    m_bWakePosted = false;
    const auto sliceEnd = std::chrono::steady_clock::now() + kReceiveSlice;
    // The slice's new rows reach the view together.
    std::optional<CListViewCtrl::CAppendBatch> batch(std::in_place, m_listDevices);
    ReceivedDatagram datagram; // reused: each record comes out whole
    // Reused too, its texts keeping their memory; of this call alone, since
    // a handler's modal window takes records in calls of its own.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): only its frame's bytes are read
    ScreenedReply found;
    size_t handled = 0;
    bool handledAny = false;
    for (;;) {
        bool screened = false;
        {
            const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Queue);
            if (!m_lists.TakeNextDatagram(datagram, found, screened))
                break;
        }
        if (m_pReplyTimings != nullptr)
            ++m_pReplyTimings->records;
        if (!screened)
            ScreenReply(datagram, TheApp().GetOemCode(), found);
        handledAny =
            OnRecvData(datagram.record, datagram.Count(), datagram.senderPort, found) == 1 ||
            handledAny;
        // The clock read every few records: they take a microsecond or so each.
        if (++handled % kRecordsPerClockRead == 0 && std::chrono::steady_clock::now() >= sliceEnd) {
            if (m_lists.ReceivedCount() > 0)
                WakeForDatagrams();
            break;
        }
    }
    SubmitRecvLog();
    // The controls are read again once for the slice's replies.
    if (handledAny)
        UpdateData(false);
    const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::ListInsert);
    batch.reset();
    return 0;
}

void CCorvianDialog::OnDatagrams(std::span<const ReceivedDatagram> datagrams) {
    for (const ReceivedDatagram& datagram : datagrams)
        m_lists.QueueDatagram(&datagram);
    WakeForDatagrams();
}

void CCorvianDialog::OnScreenedDatagrams(std::span<const ReceivedDatagram> datagrams,
                                         const ScreenedReply* screened) {
    m_lists.QueueDatagrams(datagrams, screened);
    WakeForDatagrams();
}

void CCorvianDialog::WakeForDatagrams() {
    if (!m_bWakePosted.exchange(true) && !PostMessage(UM_RECV_DATA))
        m_bWakePosted = false; // no window to wake: the next datagram tries again
}

// --- Buttons and the list ------------------------------------------------------

void CCorvianDialog::OnSearch() {
    CancelLoginPasses("a new search");
    m_replyMatcher.Clear();
    KillTimer(kReplyTimerId);
    m_loginRequestId = 0;
    m_passwordChanges.clear();
    m_bSearching = 1;
    m_lists.ClearReceivedQueue();
    m_bLoggedIn = 0;
    m_bLoginErrorShown = 0;
    m_listDevices->DeleteAllItems();
    m_rowCpuIds.clear();
    m_rowPorts.clear();
    m_rowAddresses.clear();
    m_listedCpuIds.Clear();
    m_bSharedAddressesLogged = false;
    m_lists.ClearDeviceEntries();
    g_nDeviceCount = 0;
    m_nTransaction = DrawTransaction();
    StartSearchTimer();
    EnableDlgItem(IDC_SEARCH, false);
    SetProgress(0, kSearchSteps);
}

void CCorvianDialog::OnNetCardSelect() {
    TheApp().SelectAdapter();
    CUdpSocket replacement;
    const int bound = OpenSearchSocket(TheApp().m_strAdapterIp, replacement);
    // The thread leaves the old socket before it is closed.
    m_hRecvThread.ReplaceSocket(bound ? replacement.Get() : -1);
    m_socket = std::move(replacement);
}

void CCorvianDialog::OnListDoubleClick() {
    m_bSearching = 0;
    if (SelectedRow() < 0) {
        ShowText(IDS_SELECT_DEVICE_LOGIN, "");
        return;
    }
    if (!m_pLoginDialog) {
        m_pLoginDialog = std::make_unique<CLoginDialog>(this);
        m_pLoginDialog->Create();
    }
    m_pLoginDialog->ShowWindow(true);
}

void CCorvianDialog::OnListRightClick() {
    m_bSearching = 0;
    if (SelectedRow() < 0)
        ShowText(IDS_SELECT_DEVICE_LOGIN, "");
}

int CCorvianDialog::SelectedRow() const {
    return m_listDevices ? m_listDevices->GetSelectedItem() : -1;
}

std::string CCorvianDialog::SelectedCpuId() const {
    const int row = SelectedRow();
    return row >= 0 && static_cast<size_t>(row) < m_rowCpuIds.size()
               ? m_rowCpuIds[static_cast<size_t>(row)]
               : std::string();
}

void CCorvianDialog::ShowText(unsigned stringId, const char* fallback) {
    MessageBox(TheApp().GetStringOr(stringId, fallback));
}
