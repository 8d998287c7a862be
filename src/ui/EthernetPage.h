#pragma once
// What both Ethernet pages share: the road of a page request to the search
// window and of its reply back, the first read half a second after opening,
// and the messages a page answers. The variants add their controls, their
// enable rules, their write and the decoding of their block.
//
// A page never touches the network: it prepares a request, posts
// UM_TRANSMIT with the address of its operation code to the search window,
// which fetches the request through the configuration window and sends it;
// the reply comes back through DeliverReply.
//
// Write takes one road on both pages: the variant's checks of typed text
// (the MAC), then every address field must have its four numbers and every
// number field must hold a whole number within its range (or the value the
// last read gave it, which the controller holds), so that what is sent is
// what the page shows; then the variant's rules on the numbers (the ports),
// the address rules, and, while the page shows no values read from the
// controller, the user's yes; only then is the request sent.

#include "config/AddressChecks.h"
#include "config/EthernetParams.h"
#include "platform/DialogBase.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CEthernetPage : public CDialogBase {
public:
    static constexpr size_t kAreaSize = 512;
    static constexpr int kFirstReadTimerId = 1;
    static constexpr int kFirstReadDelayMs = 500;
    // The first parameter of UM_PAGE_REPLY.
    static constexpr uintptr_t kPageReplyTag = 13;
    // Operation codes, as the search window reads them.
    static constexpr int kOperationWrite = 1;
    static constexpr int kOperationRead = 2;

    // operation: the variant's code with static storage, shared by every page
    // of the variant, since its address travels in UM_TRANSMIT.
    CEthernetPage(int templateId, CDialogBase* configWindow, int& operation);

    void SetSearchWindow(CDialogBase* searchWindow) { m_pSearchWindow = searchWindow; }
    void SetAttached(int attached) { m_bAttached = attached; }

    // The prepared request into the buffer, with its length, when it is 1 to
    // 259 bytes; otherwise nothing changes.
    // The oldest request posted and not yet fetched goes first.
    void GetTransmitBlock(std::span<uint8_t> buffer, int& length);
    // A page reply: kept from its third byte on, then UM_PAGE_REPLY to the
    // page itself with the command it answers.
    void DeliverReply(std::span<const uint8_t> reply);
    // No answer came for the request: the page says so.
    void DeliverError();

    // The exchange request by request; id names a request the search window
    // sent. The request GetTransmitBlock gave out last went out as id (0:
    // it was not sent).
    void RequestSent(uint64_t id);
    // The answer to request id, late when it came after its time-out. A read
    // answer is shown only when nothing was edited or written since the read
    // went out; after a write's "OK" the page reads its block back.
    void DeliverAnswer(std::span<const uint8_t> reply, uint64_t id, bool late);
    // Request id had an answer without page data; tell: say "Comm ERROR!".
    void RequestFailed(uint64_t id, bool tell);
    // Request id got no answer in time: the page is in doubt until a read is
    // answered.
    void RequestTimedOut(uint64_t id);

    // A read or a write of this page is on its way and within its time-out.
    bool IsReadUnderWay() const;
    bool IsWriteUnderWay() const;
    // Values shown were read from the controller, with a right checksum.
    bool ValuesRead() const { return m_bValuesRead != 0; }
    // A request timed out since the last read was answered.
    bool InDoubt() const { return m_bInDoubt != 0; }

    int OperationCode() const { return m_nOperation; }
    std::span<const uint8_t> PreparedRequest() const {
        return std::span(m_request).first(static_cast<size_t>(m_nRequestLength));
    }

protected:
    // The parts of initialisation every page does after its own: translation
    // first, then the variant, then the first-read timer and the rules.
    bool OnInitDialog() override;
    intptr_t OnMessage(unsigned message, uintptr_t first, intptr_t second,
                       CMessagePayload* payload) override;
    void OnTimer(int id) override;
    // Enter goes to the hidden "Exit" default button, which does nothing; Esc
    // is the configuration window's.
    void OnOK() override {}
    void OnCancel() override {}

    // A field a write takes a value from, with its caption as the page shows
    // it, for the message that names it.
    struct WriteField {
        int id;
        std::string caption;
        // Number fields: the value the last read gave, taken even outside
        // the field's range, since it is what the controller holds.
        std::optional<long long> held{};
    };
    // The write request, and what the address rules find in its block.
    struct WriteBlock {
        std::vector<uint8_t> request;
        std::vector<AddressFault> faults;
    };

    virtual void InitControls() = 0;
    virtual void ApplyEnableRules() = 0;
    // The variant's checks of typed text that is no number; they run first.
    // False: refused, and the user told.
    virtual bool CheckTypedTexts() { return true; }
    // The number fields a write reads, in page order.
    virtual std::vector<WriteField> NumberFields() const = 0;
    // The address fields a write reads, in page order.
    virtual std::vector<WriteField> AddressFields() const = 0;
    // The variant's rules on the numbers, once every field holds one.
    virtual bool CheckNumbers() { return true; }
    // The block from the values and controls.
    virtual WriteBlock BuildWriteBlock() = 0;
    virtual WriteField AddressFieldOf(const AddressFault& fault) const = 0;
    // The reply in the reply area, a read answer: decode it into the values
    // and controls, showing the checksum message of the variant when the
    // block's checksum is wrong. BlockRead or BlockChecksumError when it
    // carried a block, whose values are now shown.
    virtual PageReplyStatus DecodeReadReply() = 0;
    // The captions of the fields whose values differ between a write
    // request and a read reply (both with the block at offset 8), compared
    // as the page would show them.
    virtual std::vector<std::string> FieldsDiffering(std::span<const uint8_t> written,
                                                     std::span<const uint8_t> read) const = 0;

    // The pages keep their numbers as int, the blocks as unsigned.
    static int ToInt(uint32_t value) { return static_cast<int>(value); }
    static uint32_t ToValue(int value) { return static_cast<uint32_t>(value); }

    void OnRead();
    // Both areas cleared, as every Read and Write starts.
    void ClearAreas();
    // Places a page request in the request area and asks the search window
    // to send it.
    void SubmitRequest(const std::vector<uint8_t>& request);
    // The reply as it was delivered, its first two (unexamined) bytes as 0.
    std::vector<uint8_t> DeliveredReply() const;
    // Takes the values in, applies the rules, puts the values back.
    void RefreshEnableRules();
    void ShowError(const std::string& text) const;
    // Fills a list with entries and chooses the first.
    void FillList(int id, std::span<const char* const> entries);
    int ListSelection(int id) const;
    void SelectListEntry(int id, int entry);
    // The numeric fields take whole numbers within the range; the MAC field
    // takes its mask.
    void SetNumericRange(int id, int low, int high);
    void SetMacMask(int id, const std::string& mask);
    void SetAddressText(int id, const std::array<uint8_t, 4>& address);
    std::array<uint8_t, 4> AddressOf(int id) const;
    void EnableAll(std::span<const int> ids, bool enable);
    // A field's caption as the page shows it (translated): its label, or its
    // group's caption and its label ("TCP Server Keep Alive").
    WriteField FieldWithCaption(int id, int labelId) const;
    WriteField FieldWithCaption(int id, int groupId, int labelId) const;

    CDialogBase* m_pSearchWindow = nullptr;
    int m_bAttached = 0;
    std::array<uint8_t, kAreaSize> m_request{};
    int m_nRequestLength = 0;
    std::array<uint8_t, kAreaSize> m_reply{};
    int m_nReplyCount = 0;

private:
    void OnWrite();
    bool RefuseIncompleteAddress();
    bool RefuseUnshownNumber();
    void RefuseAddressFault(const AddressFault& fault);
    // Yes when the page shows values read from the controller, else the
    // user's answer.
    bool ConfirmUnreadValues();
    void RefuseAt(const WriteField& field, const std::string& text);
    void OnPageReply(uintptr_t first, intptr_t second);
    void PostTransmit();

    // One request of the page's, from its posting to its answer.
    struct Exchange {
        uint64_t id = 0;
        bool write = false;
        bool readBack = false; // the read after a write's "OK"
        bool timedOut = false;
        std::vector<uint8_t> request;
        std::vector<uint8_t> written; // a read-back: the write request it checks
        // A read: the controls and the count of writes when it was posted;
        // its answer is shown only when both are still the same.
        std::string controls;
        int writesBefore = 0;
    };
    // An answer on its way to OnPageReply, with the bytes it brought.
    struct Answer {
        Exchange exchange;
        std::vector<uint8_t> reply;
    };
    void PostExchange(Exchange exchange);
    void ReadBack(const std::vector<uint8_t>& written);
    void OnReadAnswer(const Exchange& exchange);
    void OnWriteAnswer(const Exchange& exchange);
    void CheckReadBack(const Exchange& exchange);
    // Read and Write enabled unless one of their kind is under way.
    void UpdateExchangeButtons();
    // The texts, checks and choices of every control, to tell an edit.
    std::string ControlsText() const;
    // Something changed what the page says of the controller: the answer
    // to a question asked before it no longer holds.
    void NoteChange() { ++m_nChanges; }

    int& m_nOperation;
    // Set once a read answer's values are shown; a write before asks.
    int m_bValuesRead = 0;
    int m_bInDoubt = 0;
    int m_nWritesSent = 0;
    int m_nChanges = 0;
    // Posted to the search window, waiting to be fetched and sent.
    std::deque<Exchange> m_posted;
    // Fetched by the search window: RequestSent names its id next.
    std::deque<Exchange> m_fetched;
    std::vector<Exchange> m_sent;
    std::map<uint32_t, Answer> m_answers;
    uint32_t m_nNextAnswer = 1;
};
