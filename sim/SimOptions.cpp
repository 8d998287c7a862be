#include "SimOptions.h"

#include "util/CodePage.h"

#include <array>
#include <charconv>
#include <limits>

namespace {

// Reads the whole text or fails: "12x" converts to 12, but the end pointer stops before the x, so
// it is refused. from_chars skips no spaces and takes no leading plus, and takes a minus only for
// signed types. The value may already be overwritten when this returns false.
template <typename Number> bool ReadNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc{} && end == text.data() + text.size();
}

// The limit itself is allowed. A number out of range is still left in count, so callers must go by
// the result.
bool ReadCount(std::string_view text, int& count, int limit) {
    return ReadNumber(text, count) && count >= 0 && count <= limit;
}

// The default format also takes an exponent, so "1e-2" reads as 0.01. A text such as "nan"
// converts too, but fails both comparisons and is refused like any share outside 0 to 1.
bool ReadProbability(std::string_view text, double& probability) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), probability);
    return error == std::errc{} && end == text.data() + text.size() && probability >= 0.0 &&
           probability <= 1.0;
}

// Takes 0 up to 3'600'000 ms, one hour, and leaves value untouched when it refuses.
bool ReadMilliseconds(std::string_view text, std::chrono::milliseconds& value) {
    int64_t count = 0;
    if (!ReadNumber(text, count) || count < 0 || count > 3'600'000)
        return false;
    value = std::chrono::milliseconds{count};
    return true;
}

// A byte in decimal, or in hexadecimal after 0x.
bool ReadByte(std::string_view text, uint8_t& value) {
    // Read into a wider type, then checked: "0x1F" gives 31, while 256 converts and is refused for
    // being above 0xFF. A bare "0x" leaves an empty text, which ReadNumber refuses.
    unsigned number = 0;
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    if (!ReadNumber(hex ? text.substr(2) : text, number, hex ? 16 : 10) || number > 0xFF)
        return false;
    value = static_cast<uint8_t>(number);
    return true;
}

// MS or MS+JITTER
bool ReadDelay(std::string_view text, FaultOptions& faults) {
    // "50+20" gives a delay of 50 and a jitter of 20. Without a plus, substr takes the whole text
    // as the delay; "50+" is refused because nothing follows the plus.
    const size_t plus = text.find('+');
    if (!ReadMilliseconds(text.substr(0, plus), faults.delay))
        return false;
    // Cleared first, so a later "--delay 50" also undoes the jitter of an earlier "--delay 50+20".
    faults.jitter = std::chrono::milliseconds{0};
    return plus == std::string_view::npos || ReadMilliseconds(text.substr(plus + 1), faults.jitter);
}

bool ReadFamily(std::string_view text, FamilyChoice& family) {
    if (text == "0")
        family = FamilyChoice::Full;
    else if (text == "1")
        family = FamilyChoice::Compact;
    else if (text == "mixed")
        family = FamilyChoice::Mixed;
    else
        return false;
    return true;
}

// A user name or password, held in GBK as the controllers' firmware holds
// it; its length byte caps it at 255 bytes.
bool ReadCredential(std::string_view text, std::string& value) {
    constexpr size_t kMaxCredentialBytes = 255;
    // The limit counts GBK bytes, not the UTF-8 bytes typed: 127 Chinese characters of two GBK
    // bytes each make 254 and pass, although they take 381 bytes in UTF-8.
    const auto bytes = Utf8ToGbk(text);
    if (!bytes || bytes->size() > kMaxCredentialBytes)
        return false;
    value = *bytes;
    return true;
}

// One option. apply stores the value and returns false to refuse it; for an option without a value
// it gets an empty text.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    bool (*apply)(SimOptions& options, std::string_view value);
    const char* expected; // what the value must be, for the message
};

const std::array<OptionRule, 22> kOptions = {{
    {"--devices", true,
     [](SimOptions& o, std::string_view v) {
         // devices is optional, so the count is read into a plain int first. An explicit 0 is
         // thereby kept apart from an option never given.
         int n = 0;
         const bool ok = ReadCount(v, n, kMaxSimDevices);
         o.devices = n;
         return ok;
     },
     "a count from 0 to 65535"},
    {"--first-address", true,
     [](SimOptions& o, std::string_view v) {
         // Kept as text; here only an empty value is refused.
         o.firstAddress = v;
         return !v.empty();
     },
     "an IPv4 address"},
    {"--same-address", false,
     [](SimOptions& o, std::string_view) {
         o.sameAddress = true;
         return true;
     },
     ""},
    {"--user", true, [](SimOptions& o, std::string_view v) { return ReadCredential(v, o.user); },
     "a text GBK can hold, at most 255 bytes in GBK"},
    {"--password", true,
     [](SimOptions& o, std::string_view v) { return ReadCredential(v, o.password); },
     "a text GBK can hold, at most 255 bytes in GBK"},
    {"--family", true, [](SimOptions& o, std::string_view v) { return ReadFamily(v, o.family); },
     "0, 1 or mixed"},
    {"--oem", true, [](SimOptions& o, std::string_view v) { return ReadByte(v, o.oemCode); },
     "a byte (decimal, or hexadecimal after 0x)"},
    {"--no-extension", true,
     [](SimOptions& o, std::string_view v) { return ReadCount(v, o.noExtension, kMaxSimDevices); },
     "a count"},
    {"--foreign-oem", true,
     [](SimOptions& o, std::string_view v) { return ReadCount(v, o.foreignOem, kMaxSimDevices); },
     "a count"},
    {"--config", true,
     [](SimOptions& o, std::string_view v) {
         // The assignment copies the characters, so the options do not depend on the argument's
         // storage.
         o.configFile = v;
         return !v.empty();
     },
     "a file name"},
    {"--state", true,
     [](SimOptions& o, std::string_view v) {
         o.stateFile = v;
         return !v.empty();
     },
     "a file name"},
    {"--trace", true,
     [](SimOptions& o, std::string_view v) {
         o.traceFile = v;
         return !v.empty();
     },
     "a file name"},
    {"--seed", true,
     [](SimOptions& o, std::string_view v) {
         // The 32-bit type sets the range: from_chars reports anything above 4294967295 as out of
         // range, and a minus sign does not convert.
         uint32_t seed = 0;
         const bool ok = ReadNumber(v, seed);
         o.seed = seed;
         return ok;
     },
     "a number from 0 to 4294967295"},
    {"--drop", true,
     [](SimOptions& o, std::string_view v) { return ReadProbability(v, o.faults.drop); },
     "a share from 0 to 1"},
    {"--duplicate", true,
     [](SimOptions& o, std::string_view v) { return ReadProbability(v, o.faults.duplicate); },
     "a share from 0 to 1"},
    {"--corrupt", true,
     [](SimOptions& o, std::string_view v) { return ReadProbability(v, o.faults.corrupt); },
     "a share from 0 to 1"},
    {"--delay", true, [](SimOptions& o, std::string_view v) { return ReadDelay(v, o.faults); },
     "MS or MS+JITTER, in milliseconds"},
    {"--reboot-silence", true,
     [](SimOptions& o, std::string_view v) { return ReadMilliseconds(v, o.rebootSilence); },
     "milliseconds"},
    {"--ready-fd", true,
     [](SimOptions& o, std::string_view v) { return ReadNumber(v, o.readyFd) && o.readyFd >= 0; },
     "an open file descriptor"},
    {"--quiet", false,
     [](SimOptions& o, std::string_view) {
         o.quiet = true;
         return true;
     },
     ""},
    {"--help", false,
     [](SimOptions& o, std::string_view) {
         o.help = true;
         return true;
     },
     ""},
    {"-h", false,
     [](SimOptions& o, std::string_view) {
         // The short form needs its own row because names are matched exactly.
         o.help = true;
         return true;
     },
     ""},
}};

// Only a full, case-sensitive match counts, so "--dev" finds nothing. The result points into the
// static table and stays valid for the whole run.
const OptionRule* FindOption(std::string_view name) {
    for (const auto& rule : kOptions) {
        if (rule.name == name)
            return &rule;
    }
    return nullptr;
}

} // namespace

// Arguments apply from left to right, so a repeated option keeps its last value. After -1 the
// options may be partly changed, even by the refused value itself.
int ParseSimOptions(std::span<const std::string_view> args, SimOptions& options,
                    std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::string_view value;
        bool inlineValue = false;
        // Only the first '=' splits, so "--password=a=b" gives the value "a=b". "--user=" counts
        // as a given, empty value and does not reach for the next argument. Names with a single
        // dash are not split, so "-h=1" is an unknown option.
        if (const size_t equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            inlineValue = true;
        }
        const OptionRule* rule = FindOption(name);
        if (rule == nullptr) {
            error = "unknown option '" + std::string(args[i]) + "'";
            return -1;
        }
        if (rule->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value: " + rule->expected;
                return -1;
            }
            // The next argument is taken whatever it looks like: "--user --quiet" sets the user
            // name to "--quiet". Advancing i here keeps the loop from reading the value as an
            // option.
            value = args[++i];
        } else if (!rule->takesValue && inlineValue) {
            error = std::string(name) + " takes no value";
            return -1;
        }
        // Options without a value return true, so their empty expected text does not reach this
        // message.
        if (!rule->apply(options, value)) {
            error = std::string(name) + " takes " + rule->expected + ", not '" +
                    std::string(value) + "'";
            return -1;
        }
    }
    return 0;
}

const char* SimUsage() {
    return R"(Usage: corvian-sim [OPTIONS]
Plays any number of controllers on UDP port 5000, each answering from its own
address, or many from one address as new controllers come. Run it inside
scripts/testnet; it runs until SIGTERM or SIGINT.

Controllers:
  --devices N          number of controllers (default: as many as --config
                       lists, else TESTNET_DEVICE_COUNT, else 16)
  --first-address A    address of the first; the others follow, skipping
                       addresses ending in .0 or .255 (default:
                       TESTNET_DEVICE_FIRST)
  --same-address       every controller at the first address, as a plant
                       fresh from the factory: each answers a search in turn
                       with its own CPU ID, and only the one a request names
                       answers it (a --config entry's address still holds)
  --user U             user name of every controller (default: admin)
  --password P         password of every controller (default: admin)
  --family 0|1|mixed   0: full 183-byte block, 1: compact 34-byte block,
                       mixed: even positions 0, odd positions 1 (default: 0)
  --oem CODE           OEM code they report (default: the module's default, 0)
  --no-extension K     the first K answer a search without the model extension
  --foreign-oem K      the last K report another OEM code
  --config FILE        JSON: an array with one object per controller (or an
                       object with such an array as "devices", as --state
                       writes it); fields: cpuId, name, mac, address, family,
                       model, oem, variant, extra, extension, user, password,
                       block, silentOnWrite; cpuIdHex, nameHex, userHex,
                       passwordHex give a text by its bytes in hex (texts
                       go on the wire in GBK; hex gives the bytes as they are);
                       entries may share an address
  --reboot-silence MS  after a reset, a controller answers nothing for MS ms

Faults, applied to each reply:
  --drop P             lose a share P (0 to 1) of the replies
  --duplicate P        send a share P twice
  --corrupt P          spoil the checksum of a share P
  --delay MS[+JITTER]  hold each reply back MS ms, plus 0 to JITTER ms
  --seed S             seed of the fault draws and the envelope keys

Running:
  --state FILE         write every controller's state as JSON at exit, on
                       SIGTERM and on SIGUSR1
  --trace FILE         write every request handled and every reply sent to
                       FILE, one line each, decoded field by field as the
                       packet dissector shows them (credentials as stars)
  --ready-fd FD        write "ready" to FD once listening, then close it
  --quiet              no log lines on stderr
  --help               this text
)";
}
