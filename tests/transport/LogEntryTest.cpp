// The writer formats a captured entry later; the text must be exactly what
// vsnprintf gave at the call, also where the capture falls back to that.
#include "transport/LogEntry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The message as captured and formatted later, and as formatted at once.
struct Both {
    std::string later;
    std::string atOnce;
    // True if the entry kept the arguments for later, false if the text was already formatted at
    // the call.
    bool captured = false;
};

// The attribute has the compiler check the arguments against the format as it does for printf. GCC
// does not take it in this place on a definition, hence the separate declaration.
Both Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
Both Format(const char* format, ...) {
    Both both;
    va_list args;
    va_start(args, format);
    va_list copy;
    // Reading a va_list uses it up, so vsnprintf below needs a copy made before CaptureMessage
    // gets the original.
    va_copy(copy, args);
    LogEntry entry;
    CaptureMessage(entry, format, args);
    // One byte more than the longest message, for the terminating zero.
    char later[kLogMessageMaxLength + 1];
    const size_t length = FormatMessage(entry, later);
    both.later.assign(later, length);
    both.captured = !entry.formatted;
    char atOnce[kLogMessageMaxLength + 1];
    // A negative result is a formatting error and counts as the empty message.
    if (std::vsnprintf(atOnce, sizeof(atOnce), format, copy) < 0)
        atOnce[0] = '\0';
    both.atOnce = atOnce; // up to the first zero byte, as the log always took it
    va_end(copy);
    va_end(args);
    return both;
}

TEST(LogEntry, TheWriterFormatsExactlyWhatTheCallWouldHave) {
    const std::string longText(3000, 'x');
    // Followed by 123456 this comes to 1026 characters, so a limit of 1023 keeps "123" and cuts
    // the number in its middle.
    const std::string nearLimit(1020, 'y');
    // Has no zero byte at its end, so it may only be printed with a precision of at most 4; the
    // capture must not look for a terminator past that.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    int anInt = 0;
    const char* volatile none = nullptr; // hidden from the compiler's format checks
    // Each Both is filled while the array is built, with both texts made from the same arguments
    // in one call; the loop below only compares.
    struct Case {
        const char* what = "";
        Both both;
        bool captured = false; // carried by value, not formatted at the call
    } cases[] = {
        {"plain text", Format("socket bound\n"), true},
        {"percent sign", Format("100%% done %d%%", 5), true},
        {"signed integers of every width",
         Format("%d %i %hd %hhd %ld %lld %jd %zd %td", -1, 2, static_cast<short>(-3),
                static_cast<signed char>(-4), -5L, -6LL, static_cast<intmax_t>(-7),
                static_cast<ssize_t>(-8), static_cast<ptrdiff_t>(-9)),
         true},
        {"unsigned integers of every width",
         Format("%u %hu %hhu %lu %llu %ju %zu", 10u, static_cast<unsigned short>(65535),
                static_cast<unsigned char>(255), ULONG_MAX, ULLONG_MAX, static_cast<uintmax_t>(12),
                static_cast<size_t>(13)),
         true},
        {"limits", Format("%d %d %u %lld", INT_MIN, INT_MAX, UINT_MAX, LLONG_MIN), true},
        {"flags, widths, precisions",
         Format("[%05d|%-6d|%+d|% d|%#x|%#o|%8.3X|%.0d]", 42, 7, 3, 4, 255, 8, 0xABu, 0), true},
        {"star width and precision", Format("[%*d|%-*d|%.*d|%*.*d]", 6, 1, 4, 2, 3, 3, 8, 5, 4),
         true},
        {"characters", Format("%c%c%-3c|", 'a', 200, 'z'), true},
        {"texts", Format("[%s|%10s|%-10s|%.2s|%.*s]", "abc", "right", "left", "cut", 3, "precise"),
         true},
        {"text without terminator under a precision", Format("%.4s!", unterminated), true},
        {"null text", Format("[%s|%.3s|%10s]", none, none, none), true},
        {"text holding conversions is not formatted again", Format("device %s\n", "PLC%s%d%%"),
         true},
        {"long text cut to 1023", Format("%s", longText.c_str()), true},
        {"cut in the middle of a conversion", Format("%s%d", nearLimit.c_str(), 123456), true},
        {"long text under a width is formatted at the call", Format("%3000s", longText.c_str()),
         false},
        {"long text under a left width", Format("%-3000s|", longText.c_str()), false},
        {"a zero character ends the message", Format("ab%ccd", 0), true},
        {"pointer", Format("%p %p", static_cast<void*>(&anInt), static_cast<void*>(nullptr)), true},
        {"floating point", Format("%f %.3e %g %a %Lf", 3.25, -1e10, 0.0001, 1.5, 2.5L), true},
        {"hex dump", Format("解密前: 长度: %d, 数据: %s\n", 17, "00 0C 5A 5B "), true},
        {"errno text is formatted at the call", Format("%m"), false},
        {"numbered arguments are formatted at the call", Format("%2$d %1$d", 1, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.both.later, c.both.atOnce);
        // The texts agree on either path, so without this check a format that needlessly fell back
        // to formatting at the call would go unnoticed.
        EXPECT_EQ(c.both.captured, c.captured);
    }
}

TEST(LogEntry, NoFormatIsTheEmptyMessageAndManyArgumentsStillFormat) {
    LogEntry entry;
    // Never started with va_start, so there are no arguments to read from it; the null format has
    // to give length zero without them.
    va_list none{};
    CaptureMessage(entry, nullptr, none);
    char out[kLogMessageMaxLength + 1];
    EXPECT_EQ(FormatMessage(entry, out), 0u);

    // More arguments than an entry carries: formatted at the call instead.
    const Both many = Format("%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                             11, 12, 13, 14, 15, 16, 17, 18);
    // Nine one-digit and nine two-digit numbers, 27 characters: the 18 arguments all arrive,
    // though the entry did not carry them.
    EXPECT_EQ(many.later, "123456789101112131415161718");
    EXPECT_FALSE(many.captured);
}

} // namespace

namespace {

// "%02X " for each byte, as the dumps always showed them.
std::string HexOf(const std::vector<uint8_t>& bytes) {
    std::string text;
    char pair[4];
    for (const uint8_t byte : bytes) {
        std::snprintf(pair, sizeof(pair), "%02X ", byte);
        text += pair;
    }
    return text;
}

std::string Formatted(const LogEntry& entry) {
    char text[kLogMessageMaxLength + 1];
    const size_t length = FormatMessage(entry, text);
    return {text, length};
}

} // namespace

// Fields handed over as they are come out as the message formatted at the
// call with the bytes' text would have: bytes in hexadecimal, cut where the
// longest message ends.
TEST(LogEntry, FieldsComeOutAsTheMessageFormattedAtTheCall) {
    std::vector<uint8_t> many(700);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> few = {0x00, 0x0A, 0xFF, 0x7F};
    const std::vector<uint8_t> none;
    const std::string manyText = HexOf(many);
    struct Case {
        const char* what;
        const char* format;
        std::vector<LogField> fields;
        std::string expected;
    };
    char expected[kLogMessageMaxLength + 1];
    const auto printed = [&](const char* format, int number, const std::string& text) {
        std::snprintf(expected, sizeof(expected), format, number, text.c_str());
        return std::string(expected);
    };
    const Case cases[] = {
        {"a count and bytes",
         "解密前: 长度: %d, 数据: %s\n",
         {LogField(39), LogField::Hex(few)},
         printed("解密前: 长度: %d, 数据: %s\n", 39, HexOf(few))},
        {"no bytes",
         "解密后: 长度: %d, 数据: %s\n",
         {LogField(-1), LogField::Hex(none)},
         printed("解密后: 长度: %d, 数据: %s\n", -1, "")},
        {"bytes past the longest message",
         "长度: %d, 数据: %s\n",
         {LogField(700), LogField::Hex(many)},
         printed("长度: %d, 数据: %s\n", 700, manyText)},
        {"a text field", "cpuid %s is exist\n", {LogField("CPU-%s")}, "cpuid CPU-%s is exist\n"},
        {"fields that do not match their conversions",
         "%d and %s\n",
         {LogField::Hex(few), LogField(1)},
         "%d and %s\n"},
        {"too few fields", "%d %s\n", {LogField(1)}, "%d %s\n"},
        {"too many fields", "%d\n", {LogField(1), LogField(2)}, "%d\n"},
        {"bytes under a width", "[%10s]\n", {LogField::Hex(few)}, "[%10s]\n"},
    };
    for (const Case& c : cases) {
        LogEntry entry;
        CaptureFields(entry, c.format, c.fields);
        EXPECT_EQ(Formatted(entry), c.expected) << c.what;
    }
    EXPECT_EQ(std::string(expected).size(), kLogMessageMaxLength) << "the long case is cut";
}

// Messages packed one after the other come out one by one, each as it would
// have alone.
TEST(LogEntry, PackedMessagesComeOutOneByOneAsAlone) {
    const std::vector<uint8_t> bytes = {0x01, 0xAB, 0x00};
    const std::vector<uint8_t> many(600, 0xEE);
    struct Message {
        const char* format;
        std::vector<LogField> fields;
    };
    const std::vector<Message> messages = {
        {"解密前: 长度: %d, 数据: %s\n", {LogField(7), LogField::Hex(bytes)}},
        {"cpuid %s is exist\n", {LogField("CPU-%d")}},
        {"%s: none %s\n", {LogField("x"), LogField(static_cast<const char*>(nullptr))}},
        {"long %s", {LogField::Hex(many)}},
        {"mismatch %d\n", {LogField("text")}},
    };
    LogEntry packed;
    for (const Message& message : messages)
        AppendPackedMessage(packed, message.format, message.fields);
    ASSERT_EQ(packed.packedCount, messages.size());
    size_t offset = 0;
    for (const Message& message : messages) {
        LogEntry alone;
        CaptureFields(alone, message.format, message.fields);
        char text[kLogMessageMaxLength + 1];
        LogEntry scratch;
        const size_t length = FormatPackedMessage(packed, offset, text, scratch);
        EXPECT_EQ(std::string(text, length), Formatted(alone)) << message.format;
    }
    EXPECT_EQ(offset, packed.text.size());
}
