#pragma once
// One diagnostic log entry as a caller hands it over: the moment, the source
// place, and the message as its format and arguments taken by value. The
// caller copies what it was given and formats nothing; the log's writer
// formats later, to exactly the text vsnprintf would have given at the call.
// Conversions that cannot be carried that way (wide texts, %m, %n, numbered
// arguments, anything unknown) are formatted at the call instead.
//
// A caller may also hand over fields of its own kinds (LogField): bytes that
// the writer shows as hexadecimal text, so that a dump costs its caller a
// copy of the bytes instead of their text.

#include "util/LocalTime.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Longest message; longer ones are cut.
inline constexpr size_t kLogMessageMaxLength = 1023;

struct LogArgument {
    // The type the conversion reads, which is the type it is passed on as.
    enum class Kind : uint8_t {
        Int,
        UnsignedInt,
        Long,
        UnsignedLong,
        LongLong,
        UnsignedLongLong,
        SignedSize,
        Size,
        PtrDiff,
        IntMax,
        UnsignedIntMax,
        Double,
        LongDouble, // its bytes in the entry's text, at textOffset
        Pointer,
        Text,     // offset of its copy in the entry's text
        NullText, // a null pointer where a text was expected
        Hex,      // bytes in the entry's text, shown as "%02X " each by a plain %s
    };
    // Left as it is when an entry is made: only the arguments an entry holds
    // are set (to a zeroed LogArgument() first) and read, so that making and
    // moving an entry touches no more memory than it uses.
    Kind kind;
    union {
        long long signedValue;
        unsigned long long unsignedValue;
        double doubleValue;
        const void* pointerValue;
        size_t textOffset;
        struct {
            uint32_t offset;
            uint32_t count;
        } bytes; // Hex
    };
    LogArgument() = default;
};

struct LogEntry { // NOLINT(cppcoreguidelines-pro-type-member-init): unused arguments stay unset
    // More than any caller passes; a message with more is formatted at the call.
    static constexpr size_t kMaxArguments = 12;

    LocalTime time{};
    int line = 0;           // 0: the plain prefix
    std::string file;       // source file of the located prefix
    bool formatted = false; // text is the message itself
    uint8_t argumentCount = 0;
    std::array<LogArgument, kMaxArguments> arguments;
    // The format with its terminator, then each text argument with its
    // terminator; or the formatted message.
    std::string text;
    uint64_t sequence = 0;
    // When not 0, the entry is that many plain messages, packed one after the
    // other into text by AppendPackedMessage, each written as an entry of its
    // own at the same moment.
    uint32_t packedCount = 0;

    LogEntry() = default; // NOLINT(cppcoreguidelines-pro-type-member-init): unused ones unset
    LogEntry(const LogEntry&) = default;
    LogEntry& operator=(const LogEntry&) = default;
    // Moves carry the arguments in use only: an entry crosses from a caller
    // to the log's writer in a few cache lines instead of the whole array.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): unused arguments stay unset
    LogEntry(LogEntry&& other) noexcept
        : time(other.time), line(other.line), file(std::move(other.file)),
          formatted(other.formatted), argumentCount(other.argumentCount),
          text(std::move(other.text)), sequence(other.sequence), packedCount(other.packedCount) {
        std::copy_n(other.arguments.begin(), argumentCount, arguments.begin());
    }
    LogEntry& operator=(LogEntry&& other) noexcept {
        time = other.time;
        line = other.line;
        file = std::move(other.file);
        formatted = other.formatted;
        argumentCount = other.argumentCount;
        std::copy_n(other.arguments.begin(), argumentCount, arguments.begin());
        text = std::move(other.text);
        sequence = other.sequence;
        packedCount = other.packedCount;
        return *this;
    }

    // Memory the entry holds, for the queue's bound.
    size_t Footprint() const { return sizeof(LogEntry) + text.capacity() + file.capacity(); }
};

// Fills entry's message from format and args (a null format is the empty
// message). Consumes args.
void CaptureMessage(LogEntry& entry, const char* format, va_list args);

// One field of a message whose conversions are plain: %d (an int), %s (a
// text, or bytes shown in hexadecimal).
struct LogField {
    enum class Kind : uint8_t { Int, Text, Hex };
    LogField() = default;
    LogField(int value) : kind(Kind::Int), number(value) {} // NOLINT(google-explicit-constructor)
    LogField(const char* value)
        : kind(Kind::Text), text(value) {} // NOLINT(google-explicit-constructor)
    static LogField Hex(std::span<const uint8_t> value) { return LogField(value); }

    Kind kind = Kind::Int;
    int number = 0;
    const char* text = nullptr;
    std::span<const uint8_t> bytes;

private:
    explicit LogField(std::span<const uint8_t> value) : kind(Kind::Hex), bytes(value) {}
};

// Fills entry's message from format and fields, which must match its
// conversions one for one; a message that does not match is the format
// itself, as it stands.
void CaptureFields(LogEntry& entry, const char* format, std::span<const LogField> fields);

// Appends one message of a format and fields (as CaptureFields takes them)
// to the packed messages of entry: the format by its address, so it must live
// as long as the program (a literal), and the fields' values and bytes.
void AppendPackedMessage(LogEntry& entry, const char* format, std::span<const LogField> fields);

// The packed message of entry that starts at offset into out, terminated;
// its length. offset moves to the next one. 0 with offset at the end when
// none is left. scratch: an entry of the caller's to work in, whose memory
// serves again for the next message.
size_t FormatPackedMessage(const LogEntry& entry, size_t& offset,
                           std::span<char, kLogMessageMaxLength + 1> out, LogEntry& scratch);

// Sets the message to text as it stands (cut to the longest message).
void SetFormattedMessage(LogEntry& entry, std::string_view text);

// The entry's message into out, terminated; its length, at most 1023.
size_t FormatMessage(const LogEntry& entry, std::span<char, kLogMessageMaxLength + 1> out);
