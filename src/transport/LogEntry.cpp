#include "transport/LogEntry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/types.h>

namespace {

constexpr size_t kMessageCapacity = kLogMessageMaxLength + 1;
// Room for one conversion and its terminating zero, so ParseConversion accepts at most 31
// characters; FormatMessage copies into a buffer of this size without a further check.
constexpr size_t kDirectiveCapacity = 32;
constexpr std::string_view kFlags = "-+ #0'I";

// LongDouble stands for 'L', which is also accepted before integer conversions and then means long
// long.
enum class LengthModifier { None, Char, Short, Long, LongLong, LongDouble, IntMax, Size, PtrDiff };

// One conversion of a format, from its '%' to its conversion character.
struct Conversion {
    size_t length = 0; // characters, '%' included
    int stars = 0;     // '*' width and precision, in the order they are read
    bool hasWidth = false;
    // Tells which star is the precision when there is just one: "%*d" and "%.*d" both have stars
    // == 1, but only the second sets this.
    bool starPrecision = false;
    int precision = -1; // a written precision; -1 for none
    LengthModifier modifier = LengthModifier::None;
    char kind = 0;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits at text, as a bounded number; false when a '$' follows (numbered
// arguments are not carried).
bool ReadNumber(const char*& text, int& value) {
    // The cap keeps value * 10 + 9 inside an int however many digits follow. It affects only the
    // parsed number: the digits themselves stay in the directive that is printed later. No digits
    // at all give 0, which is what "%.s" means by its precision.
    value = 0;
    while (IsDigit(*text)) {
        value = std::min(value * 10 + (*text - '0'), 1 << 20);
        ++text;
    }
    return *text != '$';
}

LengthModifier ReadModifier(const char*& text) {
    switch (*text) {
    case 'h':
        ++text;
        if (*text == 'h') {
            ++text;
            return LengthModifier::Char;
        }
        return LengthModifier::Short;
    case 'l':
        ++text;
        if (*text == 'l') {
            ++text;
            return LengthModifier::LongLong;
        }
        return LengthModifier::Long;
    case 'q':
        ++text;
        return LengthModifier::LongLong;
    case 'L':
        ++text;
        return LengthModifier::LongDouble;
    case 'j':
        ++text;
        return LengthModifier::IntMax;
    case 'z':
    case 'Z':
        ++text;
        return LengthModifier::Size;
    case 't':
        ++text;
        return LengthModifier::PtrDiff;
    default:
        return LengthModifier::None;
    }
}

// The conversion starting at percent; false for one that is not carried.
bool ParseConversion(const char* percent, Conversion& conversion) {
    // Follows printf's order: flags, width, precision, length modifier, conversion character. A
    // leading 0 is consumed here as a flag, so "%08d" has the width 8.
    const char* at = percent + 1;
    while (*at != '\0' && kFlags.find(*at) != std::string_view::npos)
        ++at;
    int number = 0;
    if (*at == '*') {
        ++at;
        ++conversion.stars;
        conversion.hasWidth = true;
        if (IsDigit(*at))
            return false; // "*1$"
    } else if (IsDigit(*at)) {
        if (!ReadNumber(at, number))
            return false;
        conversion.hasWidth = number > 0;
    }
    if (*at == '.') {
        ++at;
        if (*at == '*') {
            ++at;
            ++conversion.stars;
            conversion.starPrecision = true;
            if (IsDigit(*at))
                return false;
        } else {
            if (!ReadNumber(at, number))
                return false;
            conversion.precision = number;
        }
    }
    conversion.modifier = ReadModifier(at);
    conversion.kind = *at;
    // The format ended inside the conversion, as in "50%"; stopping here keeps the scan from
    // running past the terminating zero.
    if (conversion.kind == '\0')
        return false;
    // For "%-8.3ld", at stands on the 'd' at index 6, which gives a length of 7.
    conversion.length = static_cast<size_t>(at - percent) + 1;
    return conversion.length < kDirectiveCapacity;
}

// Picks the type va_arg has to read. char and short arguments are promoted to int when passed
// through "...", so both modifiers fall to Int; the directive keeps its "hh" or "h", and printf
// narrows the value when it is printed.
LogArgument::Kind SignedKind(LengthModifier modifier) {
    using Kind = LogArgument::Kind;
    switch (modifier) {
    case LengthModifier::Long:
        return Kind::Long;
    case LengthModifier::LongLong:
    case LengthModifier::LongDouble:
        return Kind::LongLong;
    case LengthModifier::IntMax:
        return Kind::IntMax;
    case LengthModifier::Size:
        return Kind::SignedSize;
    case LengthModifier::PtrDiff:
        return Kind::PtrDiff;
    default:
        return Kind::Int;
    }
}

// The PtrDiff kind has no unsigned twin, so "%tx" is read, stored and printed through signedValue;
// ReadUnsigned and PrintArgument both depend on that.
LogArgument::Kind UnsignedKind(LengthModifier modifier) {
    using Kind = LogArgument::Kind;
    switch (modifier) {
    case LengthModifier::Long:
        return Kind::UnsignedLong;
    case LengthModifier::LongLong:
    case LengthModifier::LongDouble:
        return Kind::UnsignedLongLong;
    case LengthModifier::IntMax:
        return Kind::UnsignedIntMax;
    case LengthModifier::Size:
        return Kind::Size;
    case LengthModifier::PtrDiff:
        return Kind::PtrDiff;
    default:
        return Kind::UnsignedInt;
    }
}

// Room for one more argument; none when the entry holds the most.
LogArgument* PushArgument(LogEntry& entry, LogArgument::Kind kind) {
    if (entry.argumentCount >= LogEntry::kMaxArguments)
        return nullptr;
    LogArgument& argument = entry.arguments[entry.argumentCount++];
    argument = LogArgument();
    argument.kind = kind;
    return &argument;
}

// A text is copied as far as it can show: its precision, or the longest
// message. A longer text under a width would pad by its whole length, so
// that one is not carried.
bool PushText(LogEntry& entry, const char* text, int precision, bool hasWidth) {
    if (text == nullptr)
        return PushArgument(entry, LogArgument::Kind::NullText) != nullptr;
    const bool bounded = precision >= 0 && static_cast<size_t>(precision) <= kLogMessageMaxLength;
    const size_t limit = bounded ? static_cast<size_t>(precision) : kLogMessageMaxLength;
    const size_t length = strnlen(text, limit);
    if (!bounded && length == limit && hasWidth)
        return false;
    LogArgument* argument = PushArgument(entry, LogArgument::Kind::Text);
    if (argument == nullptr)
        return false;
    argument->textOffset = entry.text.size();
    entry.text.append(text, length);
    entry.text.push_back('\0');
    return true;
}

// Bytes shown in hexadecimal take three characters each: past these, none
// of them can show in a message.
constexpr size_t kHexBytesShown = kLogMessageMaxLength / 3 + 1;

bool PushHex(LogEntry& entry, std::span<const uint8_t> bytes) {
    LogArgument* argument = PushArgument(entry, LogArgument::Kind::Hex);
    if (argument == nullptr)
        return false;
    const size_t kept = std::min(bytes.size(), kHexBytesShown);
    argument->bytes = {static_cast<uint32_t>(entry.text.size()), static_cast<uint32_t>(kept)};
    entry.text.append(reinterpret_cast<const char*>(bytes.data()), kept);
    return true;
}

// Each byte as "%02X ", terminated.
void FormatHex(std::span<const uint8_t> bytes, std::span<char, 3 * kHexBytesShown + 1> out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const size_t count = std::min(bytes.size(), kHexBytesShown);
    for (size_t i = 0; i < count; ++i) {
        out[i * 3] = kDigits[bytes[i] >> 4];
        out[i * 3 + 1] = kDigits[bytes[i] & 0x0F];
        out[i * 3 + 2] = ' ';
    }
    out[count * 3] = '\0';
}

bool CaptureField(LogEntry& entry, const Conversion& conversion, const LogField& field) {
    if (conversion.stars != 0 || conversion.modifier != LengthModifier::None)
        return false;
    switch (field.kind) {
    case LogField::Kind::Int: {
        if (std::string_view("diouxXc").find(conversion.kind) == std::string_view::npos)
            return false;
        LogArgument* argument = PushArgument(entry, LogArgument::Kind::Int);
        if (argument != nullptr)
            argument->signedValue = field.number;
        return argument != nullptr;
    }
    case LogField::Kind::Text:
        return conversion.kind == 's' &&
               PushText(entry, field.text, conversion.precision, conversion.hasWidth);
    case LogField::Kind::Hex:
        // Plain: a width or precision would apply to the text, not the bytes.
        return conversion.kind == 's' && !conversion.hasWidth && conversion.precision < 0 &&
               PushHex(entry, field.bytes);
    }
    return false;
}

// Takes the argument of one conversion from args into the entry; false when
// it cannot be carried.
class CArgumentReader {
public:
    CArgumentReader(LogEntry& entry, va_list& args) : m_entry(entry), m_args(args) {}

    // Stores the star values first, then the value itself, in the order printf takes them;
    // FormatMessage reads them back in the same order. After a false return the argument list may
    // be partly read and the entry partly filled, so the caller must discard both.
    bool Read(const Conversion& conversion) {
        int starPrecision = -1;
        for (int i = 0; i < conversion.stars; ++i) {
            const int value = va_arg(m_args, int);
            if (!Push(LogArgument::Kind::Int).has_value())
                return false;
            Last().signedValue = value;
            if (conversion.starPrecision && i == conversion.stars - 1)
                starPrecision = value;
        }
        // A negative star precision counts as none in printf, and ReadText treats it that way
        // because it is below zero.
        const int precision = conversion.starPrecision ? starPrecision : conversion.precision;
        using Kind = LogArgument::Kind;
        switch (conversion.kind) {
        case 'd':
        case 'i':
            return ReadSigned(SignedKind(conversion.modifier));
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return ReadUnsigned(UnsignedKind(conversion.modifier));
        case 'c':
            return conversion.modifier == LengthModifier::None && ReadSigned(Kind::Int);
        case 's':
            return conversion.modifier == LengthModifier::None &&
                   ReadText(precision, conversion.hasWidth);
        case 'p':
            if (conversion.modifier != LengthModifier::None || !Push(Kind::Pointer))
                return false;
            Last().pointerValue = va_arg(m_args, const void*);
            return true;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return ReadFloating(conversion.modifier);
        default:
            return false; // %n, %m, %C, %S and the unknown
        }
    }

private:
    // Returns an optional, so that success at index 0 still tests as true. The slot is reset
    // first, because an entry may be used again and hold values of an earlier message.
    std::optional<size_t> Push(LogArgument::Kind kind) {
        if (m_entry.argumentCount >= LogEntry::kMaxArguments)
            return std::nullopt;
        m_entry.arguments[m_entry.argumentCount] = LogArgument();
        m_entry.arguments[m_entry.argumentCount].kind = kind;
        return m_entry.argumentCount++;
    }
    // Valid only after a successful Push.
    LogArgument& Last() { return m_entry.arguments[m_entry.argumentCount - 1]; }

    // The type given to va_arg must be the one the caller passed, or this and all later arguments
    // are read wrongly; hence one branch for each kind, even where two types have the same size.
    bool ReadSigned(LogArgument::Kind kind) {
        if (!Push(kind))
            return false;
        using Kind = LogArgument::Kind;
        switch (kind) {
        case Kind::Long:
            Last().signedValue = va_arg(m_args, long);
            break;
        case Kind::LongLong:
            Last().signedValue = va_arg(m_args, long long);
            break;
        case Kind::IntMax: // NOLINT(bugprone-branch-clone): each va_arg reads its own type
            Last().signedValue = va_arg(m_args, intmax_t);
            break;
        case Kind::SignedSize:
            Last().signedValue = va_arg(m_args, ssize_t);
            break;
        case Kind::PtrDiff:
            Last().signedValue = va_arg(m_args, ptrdiff_t);
            break;
        default:
            Last().signedValue = va_arg(m_args, int);
            break;
        }
        return true;
    }

    bool ReadUnsigned(LogArgument::Kind kind) {
        if (!Push(kind))
            return false;
        using Kind = LogArgument::Kind;
        switch (kind) {
        case Kind::UnsignedLong:
            Last().unsignedValue = va_arg(m_args, unsigned long);
            break;
        case Kind::UnsignedLongLong:
            Last().unsignedValue = va_arg(m_args, unsigned long long);
            break;
        case Kind::UnsignedIntMax: // NOLINT(bugprone-branch-clone): each va_arg reads its own type
            Last().unsignedValue = va_arg(m_args, uintmax_t);
            break;
        case Kind::Size:
            Last().unsignedValue = va_arg(m_args, size_t);
            break;
        case Kind::PtrDiff:
            Last().signedValue = va_arg(m_args, ptrdiff_t);
            break;
        default:
            Last().unsignedValue = va_arg(m_args, unsigned int);
            break;
        }
        return true;
    }

    // The bytes of a long double go into the entry's text instead of the argument slot. They may
    // include zero bytes, so they are found by offset and size, never by a terminator.
    bool ReadFloating(LengthModifier modifier) {
        if (modifier == LengthModifier::LongDouble) {
            if (!Push(LogArgument::Kind::LongDouble))
                return false;
            const long double value = va_arg(m_args, long double);
            Last().textOffset = m_entry.text.size();
            m_entry.text.append(reinterpret_cast<const char*>(&value), sizeof(value));
            return true;
        }
        // "%f" and "%lf" both take a double, since a float is promoted when passed through "...".
        if ((modifier != LengthModifier::None && modifier != LengthModifier::Long) ||
            !Push(LogArgument::Kind::Double))
            return false;
        Last().doubleValue = va_arg(m_args, double);
        return true;
    }

    bool ReadText(int precision, bool hasWidth) {
        return PushText(m_entry, va_arg(m_args, const char*), precision, hasWidth);
    }

    LogEntry& m_entry;
    va_list& m_args;
};

// args: a va_list object of the caller's (not a parameter, which would be a
// pointer on some ABIs).
bool CaptureArguments(LogEntry& entry, const char* format, va_list& args) {
    CArgumentReader reader(entry, args);
    // Scans the caller's format and not the copy in entry.text, which grows and may move while
    // arguments are read.
    for (const char* at = std::strchr(format, '%'); at != nullptr; at = std::strchr(at, '%')) {
        // Both characters are skipped, so that the second '%' of "100%%d" does not start a
        // conversion and take an argument.
        if (at[1] == '%') {
            at += 2;
            continue;
        }
        Conversion conversion;
        if (!ParseConversion(at, conversion) || !reader.Read(conversion))
            return false;
        at += conversion.length;
    }
    return true;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// A template, so that value reaches snprintf's "..." with its own type. The result is the length
// the full output would have had, which can exceed room, or a negative number on failure.
template <typename T>
int PrintOne(char* out, size_t room, const char* directive, const int* stars, int starCount,
             T value) {
    switch (starCount) {
    case 0:
        return std::snprintf(out, room, directive, value);
    case 1:
        return std::snprintf(out, room, directive, stars[0], value);
    default:
        return std::snprintf(out, room, directive, stars[0], stars[1], value);
    }
}
#pragma GCC diagnostic pop

int PrintArgument(char* out, size_t room, const char* directive, const int* stars, int starCount,
                  const LogEntry& entry, const LogArgument& argument) {
    using Kind = LogArgument::Kind;
    const auto print = [&](auto value) {
        return PrintOne(out, room, directive, stars, starCount, value);
    };
    switch (argument.kind) {
    case Kind::Int:
        return print(static_cast<int>(argument.signedValue));
    case Kind::UnsignedInt:
        return print(static_cast<unsigned int>(argument.unsignedValue));
    case Kind::Long:
        return print(static_cast<long>(argument.signedValue));
    case Kind::UnsignedLong:
        return print(static_cast<unsigned long>(argument.unsignedValue));
    case Kind::LongLong:
        return print(static_cast<long long>(argument.signedValue));
    case Kind::UnsignedLongLong:
        return print(static_cast<unsigned long long>(argument.unsignedValue));
    case Kind::SignedSize:
        return print(static_cast<ssize_t>(argument.signedValue));
    case Kind::Size:
        return print(static_cast<size_t>(argument.unsignedValue));
    case Kind::PtrDiff:
        return print(static_cast<ptrdiff_t>(argument.signedValue));
    case Kind::IntMax:
        return print(static_cast<intmax_t>(argument.signedValue));
    case Kind::UnsignedIntMax:
        return print(static_cast<uintmax_t>(argument.unsignedValue));
    case Kind::Double:
        return print(argument.doubleValue);
    case Kind::LongDouble: {
        long double value = 0;
        std::memcpy(&value, entry.text.data() + argument.textOffset, sizeof(value));
        return print(value);
    }
    case Kind::Pointer:
        return print(argument.pointerValue);
    case Kind::Text:
        return print(entry.text.data() + argument.textOffset);
    case Kind::NullText:
        return print(static_cast<const char*>(nullptr));
    case Kind::Hex: {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): FormatHex terminates
        std::array<char, 3 * kHexBytesShown + 1> text;
        FormatHex(
            std::span(reinterpret_cast<const uint8_t*>(entry.text.data()) + argument.bytes.offset,
                      argument.bytes.count),
            text);
        return print(text.data());
    }
    }
    return -1;
}

} // namespace

// For "%*d|%s" with 5, 42 and "ok", the text becomes the format's 6 characters, a zero, then "ok"
// and a zero. The arguments are Int 5, Int 42 and Text at offset 7, and FormatMessage renders them
// as "   42|ok".
void CaptureMessage(LogEntry& entry, const char* format, va_list args) {
    entry.argumentCount = 0;
    if (format == nullptr) {
        SetFormattedMessage(entry, {});
        return;
    }
    // A va_list can be walked only once, so capturing uses one copy and the fallback starts from
    // the first argument with the other. Each copy needs its va_end, on both paths.
    va_list reading;
    va_list again;
    va_copy(reading, args);
    va_copy(again, args);
    entry.formatted = false;
    entry.text.assign(format);
    entry.text.push_back('\0');
    const bool captured = CaptureArguments(entry, format, reading);
    va_end(reading);
    // The fallback formats while the caller's arguments are still valid. SetFormattedMessage then
    // replaces whatever the failed capture left in the entry.
    if (!captured) {
        char message[kMessageCapacity];
        if (std::vsnprintf(message, sizeof(message), format, again) < 0)
            message[0] = '\0';
        SetFormattedMessage(entry, message);
    }
    va_end(again);
}

void CaptureFields(LogEntry& entry, const char* format, std::span<const LogField> fields) {
    entry.argumentCount = 0;
    if (format == nullptr) {
        SetFormattedMessage(entry, {});
        return;
    }
    entry.formatted = false;
    entry.text.assign(format);
    entry.text.push_back('\0');
    size_t next = 0;
    bool matches = true;
    for (const char* at = std::strchr(format, '%'); at != nullptr && matches;
         at = std::strchr(at, '%')) {
        if (at[1] == '%') {
            at += 2;
            continue;
        }
        Conversion conversion;
        matches = ParseConversion(at, conversion) && next < fields.size() &&
                  CaptureField(entry, conversion, fields[next++]);
        at += conversion.length;
    }
    if (!matches || next != fields.size())
        SetFormattedMessage(entry, format);
}

// The text is final: FormatMessage copies it as it is, and a '%' in it has no meaning.
void SetFormattedMessage(LogEntry& entry, std::string_view text) {
    entry.formatted = true;
    entry.argumentCount = 0;
    entry.text.assign(text.substr(0, std::min(text.size(), kLogMessageMaxLength)));
}

// Returns the length without the terminating zero. In the loop, used never exceeds
// kLogMessageMaxLength, which leaves a byte for the zero; a conversion that fails to print empties
// the whole message, as a failed vsnprintf does in CaptureMessage.
size_t FormatMessage(const LogEntry& entry, std::span<char, kLogMessageMaxLength + 1> out) {
    out[0] = '\0';
    if (entry.formatted) {
        // Up to its first zero byte, as a message formatted into a buffer.
        const size_t length =
            strnlen(entry.text.data(), std::min(entry.text.size(), kLogMessageMaxLength));
        std::memcpy(out.data(), entry.text.data(), length);
        out[length] = '\0';
        return length;
    }
    const char* format = entry.text.c_str();
    size_t used = 0;
    size_t next = 0; // the next argument
    const auto append = [&](const char* bytes, size_t count) {
        count = std::min(count, kLogMessageMaxLength - used);
        std::memcpy(out.data() + used, bytes, count);
        used += count;
    };
    for (const char* at = format; *at != '\0' && used < kLogMessageMaxLength;) {
        const char* percent = std::strchr(at, '%');
        if (percent == nullptr) {
            append(at, std::strlen(at));
            break;
        }
        append(at, static_cast<size_t>(percent - at));
        if (percent[1] == '%') {
            append("%", 1);
            at = percent + 2;
            continue;
        }
        Conversion conversion;
        if (!ParseConversion(percent, conversion) ||
            next + static_cast<size_t>(conversion.stars) >= entry.argumentCount)
            break; // cannot happen for a captured entry
        // snprintf needs a terminated string holding this one conversion; the rest of the format
        // would ask for arguments that are not passed.
        char directive[kDirectiveCapacity];
        std::memcpy(directive, percent, conversion.length);
        directive[conversion.length] = '\0';
        int stars[2] = {};
        for (int i = 0; i < conversion.stars; ++i)
            stars[i] = static_cast<int>(entry.arguments[next++].signedValue);
        // If the literal text before it filled the message, the room left is one byte and snprintf
        // writes only its zero.
        const int printed = PrintArgument(out.data() + used, out.size() - used, directive, stars,
                                          conversion.stars, entry, entry.arguments[next++]);
        if (printed < 0) {
            out[0] = '\0';
            return 0;
        }
        // snprintf reports the uncut length: with 1000 bytes used, a limit of 1023 and 50
        // reported, only 23 are counted, and the loop ends.
        used += std::min(static_cast<size_t>(printed), kLogMessageMaxLength - used);
        at = percent + conversion.length;
    }
    // append writes no zero, so a message ending in literal text is terminated here.
    out[used] = '\0';
    // A %c of zero ends the message there, as it ends a formatted buffer.
    return std::strlen(out.data());
}

namespace {

// A packed message: the format's address, the number of fields, then each
// field: its kind, and an int (4 bytes) or a length (2 bytes) and as many
// bytes (a text with its terminator, or bytes shown in hexadecimal).
constexpr uint8_t kPackedNullText = 3;

template <typename T> bool ReadValue(const std::string& text, size_t& at, T& value) {
    if (text.size() - at < sizeof(value))
        return false;
    std::memcpy(&value, text.data() + at, sizeof(value));
    at += sizeof(value);
    return true;
}

} // namespace

void AppendPackedMessage(LogEntry& entry, const char* format, std::span<const LogField> fields) {
    if (entry.packedCount == 0) {
        entry.text.clear();
        entry.argumentCount = 0;
        entry.formatted = false;
    }
    const auto fieldsKept = fields.first(std::min(fields.size(), LogEntry::kMaxArguments + 1));
    // Sized once and written in place: every reply of a search comes here.
    std::array<uint16_t, LogEntry::kMaxArguments + 1> lengths{};
    size_t size = sizeof(format) + 1;
    for (size_t i = 0; i < fieldsKept.size(); ++i) {
        const LogField& field = fieldsKept[i];
        size += 1;
        switch (field.kind) {
        case LogField::Kind::Int:
            size += sizeof(field.number);
            break;
        case LogField::Kind::Text:
            if (field.text != nullptr) {
                lengths[i] = static_cast<uint16_t>(strnlen(field.text, kLogMessageMaxLength));
                size += sizeof(uint16_t) + lengths[i] + 1;
            }
            break;
        case LogField::Kind::Hex:
            lengths[i] = static_cast<uint16_t>(std::min(field.bytes.size(), kHexBytesShown));
            size += sizeof(uint16_t) + lengths[i];
            break;
        }
    }
    const size_t start = entry.text.size();
    entry.text.resize(start + size);
    char* at = entry.text.data() + start;
    const auto put = [&at](const void* bytes, size_t count) {
        std::memcpy(at, bytes, count);
        at += count;
    };
    put(&format, sizeof(format));
    *at++ = static_cast<char>(fieldsKept.size());
    for (size_t i = 0; i < fieldsKept.size(); ++i) {
        const LogField& field = fieldsKept[i];
        switch (field.kind) {
        case LogField::Kind::Int:
            *at++ = static_cast<char>(LogField::Kind::Int);
            put(&field.number, sizeof(field.number));
            break;
        case LogField::Kind::Text:
            if (field.text == nullptr) {
                *at++ = static_cast<char>(kPackedNullText);
                break;
            }
            *at++ = static_cast<char>(LogField::Kind::Text);
            put(&lengths[i], sizeof(uint16_t));
            put(field.text, lengths[i]);
            *at++ = '\0';
            break;
        case LogField::Kind::Hex:
            *at++ = static_cast<char>(LogField::Kind::Hex);
            put(&lengths[i], sizeof(uint16_t));
            put(field.bytes.data(), lengths[i]);
            break;
        }
    }
    ++entry.packedCount;
}

size_t FormatPackedMessage(const LogEntry& entry, size_t& offset,
                           std::span<char, kLogMessageMaxLength + 1> out, LogEntry& scratch) {
    out[0] = '\0';
    const std::string& text = entry.text;
    const char* format = nullptr;
    uint8_t count = 0;
    if (!ReadValue(text, offset, format) || !ReadValue(text, offset, count)) {
        offset = text.size();
        return 0;
    }
    std::array<LogField, LogEntry::kMaxArguments + 1> fields;
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t kind = 0;
        int number = 0;
        uint16_t length = 0;
        if (!ReadValue(text, offset, kind)) {
            offset = text.size();
            return 0;
        }
        if (kind == static_cast<uint8_t>(LogField::Kind::Int)) {
            if (!ReadValue(text, offset, number)) {
                offset = text.size();
                return 0;
            }
            fields[i] = LogField(number);
            continue;
        }
        if (kind == kPackedNullText) {
            fields[i] = LogField(static_cast<const char*>(nullptr));
            continue;
        }
        const bool isText = kind == static_cast<uint8_t>(LogField::Kind::Text);
        if (!ReadValue(text, offset, length) ||
            text.size() - offset < length + (isText ? 1u : 0u)) {
            offset = text.size();
            return 0;
        }
        const char* bytes = text.data() + offset;
        offset += length + (isText ? 1u : 0u);
        fields[i] = isText ? LogField(bytes)
                           : LogField::Hex({reinterpret_cast<const uint8_t*>(bytes), length});
    }
    CaptureFields(scratch, format, std::span(fields).first(count));
    return FormatMessage(scratch, out);
}
