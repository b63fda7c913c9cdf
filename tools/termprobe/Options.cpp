/*
 * Turns termprobe's arguments into the parameter list handed to the library, and builds the help
 * text from the same table. ParseOptions collects the arguments that count as options and handles
 * the program's own switches. It then walks kOptions in order, letting each row take one matching
 * argument; AddEntries turns that argument's value into entries by the row's ValueRule. The
 * operation code comes from the rows that set one, and arguments no row took are left in unused.
 */
#include "Options.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/FileAccess.h"

#ifndef TERMPROBE_VERSION
// Shown in the help heading when the build defines no version.
#define TERMPROBE_VERSION "2.x.x.x"
#endif

namespace termprobe {

namespace {

using R = ValueRule;

// Rows match by prefix in table order, so a longer option must precede a shorter one it begins
// with: "/qx" before "/q" and "/pd", "/pt" before "/p", or "/qx7" would go to "/q" with the value
// "x7".
constexpr std::array<OptionRow, 39> kOptions = {{
    {"/?", nullptr, "Show help information message", R::Own},
    {"/help", nullptr, "Show help information message", R::Own},
    {"/hide", nullptr, "Hide console window", R::Own},
    {"/console", nullptr, "Use callback dialog functions", R::Own},
    {"/veltaid", "VELTA_ID", "Set VELTA ID for Velta IP Server", R::Plain},
    {"/mcc", "mcc", "MCC", R::Plain},
    {"/o", "command", "Operation code, as defined in ops.ini", R::Command},
    {"/a", "amount", "Operation amount without any delimiters", R::Plain},
    {"/c", "currency", "Operation currency code", R::Plain},
    {"/h", "original_amount", "Operation original amount without any delimiters", R::Plain},
    {"/d", "comission_discount_amount", "Comission or discount amount", R::CommissionDiscount},
    {"/t", "rfu", "Track2 data or PAN", R::CardData},
    {"/i", "terminal_id", "Terminal Identification", R::TerminalId},
    {"/e", "enc_data", "Encrypted card data", R::Plain},
    {"/v", "auth_code", "Authorization code", R::Plain},
    {"/r", "rrn", "Retrieval reference number", R::WithSwsRrn},
    {"/f", "original_date_time", "Original date and time of operation", R::Plain},
    {"/b", "trace_id", "Invoice number/RN", R::Plain},
    {"/x", "transaction_id", "Transaction ID", R::WithSwsRrn},
    {"/qx", "qr_transaction_id", "QR Transaction ID", R::Plain},
    {"/q", "receipt_number", "receipt number", R::Plain},
    {"/B", "bms_id", "BMS parameter", R::Plain},
    {"/pd", "payments_tag29_data", "Payments Data", R::Plain},
    {"/pt", "qr_pay_sys_type", "Mobile payment system type (alipay, sbp, yandex...)", R::Plain},
    {"/p", "qr_pay_sys_name", "Mobile payment system name (alipay, sbp, yandex...)", R::Plain},
    {"--payment-data=", "payment_data", "Payment Data (tag 1F 80 1E for SPDH Fid \"9\" Subfid \"i\")", R::Plain},
    {"--dialog-direct", "dialog_direct",
     "Run special command for test DialogDirect functional (skip all another parameters)", R::DialogDirect},
    {"--repeat=", "repeat_count", "Repeat run operation", R::Plain},
    {"--port=", "PORT", "connect to this COM port", R::Plain},
    {"--origin-oper-type=", "original_oper_type", "Operation original type", R::Plain},
    {"--print-file=", "print_file", "Print text file on terminal", R::PrintFile},
    {"/z", "cash_amount", "Cash amount returned in purchase operation", R::Plain},
    {"/l", "loyalty_code", "Loyalty code for entered card", R::Plain},
    {"/debug", nullptr, "Use extend logging", R::Own},
    {"--sws-action-type=", "sws_action_type", "Action type for SWS operations", R::ActionType},
    {"--sws-hash=", "sws_cardhash", "PAN and expiry hash for SWS", R::Plain},
    {"--sws-adata=", "sws_adata", "Additional data for SWS", R::AdditionalData},
    {"--nspk-basket=", "nspk_basket_id", "NSPK Basket id for electronic certificates", R::Plain},
    {"--nspk-ec-amount=", "nspk_ec_amount", "NSPK amount for electronic certificates payment", R::Plain},
}};

constexpr int kDialogDirectOperation = 1000;
// A card value beginning with "D" and shorter than this is a card number of
// the terminal's own list, not track data.
constexpr std::size_t kShortCardValue = 20;

// Only arguments beginning with "/" or "--" and longer than one character
// are options.
bool Counts(const std::string& argument) {
    // So "/" alone, "-x" or "x" are no options and never reach unused.
    return argument.size() > 1 && (argument[0] == '/' || argument.compare(0, 2, "--") == 0);
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The leading decimal number of a text (with an optional sign), 0 when it
// has none.
int DecimalOf(const std::string& text) {
    // E.g. "99" gives 99, "12abc" gives 12 and "abc" gives 0; no error is reported.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// The text to print: a regular file no larger than the terminal takes.
std::string FileContent(const std::string& name) {
    std::string why;
    // A file that is not regular or is larger than kLargestPrintFile leaves why holding the
    // reason, which the exception carries out of ParseOptions.
    if (auto content = platform::ReadRegularFile(name, kLargestPrintFile, why)) return *std::move(content);
    throw std::invalid_argument("--print-file=" + name + ": " + why);
}

// Adds the entries of one row's value; returns the operation code when the
// row sets one.
std::optional<int> AddEntries(const OptionRow& row, const std::string& value, CommandLine& out) {
    // Entries keep the order of the add calls: table order across rows, and the order below within
    // one row.
    auto add = [&out](std::string name, std::string text) {
        out.parameters.push_back(Parameter{std::move(name), std::move(text)});
    };
    switch (row.rule) {
        case R::Own:
            return std::nullopt;
        // Checked before the empty test, because "--dialog-direct" has no "=" and usually an empty
        // value, yet it must still add an entry and set 1000.
        case R::DialogDirect:
            add(row.tag, value);
            return kDialogDirectOperation;
        default:
            break;
    }
    // A bare "/a" adds nothing here, yet its argument was taken and does not show up in unused.
    if (value.empty())
        return std::nullopt;
    switch (row.rule) {
        case R::Command:
            add(row.tag, value);
            // The text is kept as given; the code is its leading number, e.g. "/o99" gives 99 and
            // "/oabc" gives 0.
            return DecimalOf(value);
        case R::CardData:
            // E.g. "/tD1234" (5 characters) goes under pan, while track data such as ";1000...?"
            // keeps the rfu tag.
            add(value[0] == 'D' && value.size() < kShortCardValue ? "pan" : row.tag, value);
            break;
        case R::TerminalId:
            // "/i3" gives terminal_idx "3"; any longer value goes under terminal_id.
            add(value.size() == 1 ? "terminal_idx" : row.tag, value);
            break;
        case R::PrintFile:
            add("print_buffer", FileContent(value));
            break;
        case R::CommissionDiscount: {
            // E.g. "/d-1.50" adds discount_flag with byte 1, then comission_discount_amount "150";
            // without a leading '-' the flag is comission_flag.
            add(value[0] == '-' ? "discount_flag" : "comission_flag", std::string(1, '\x01'));
            std::string digits;
            for (char c : value)
                if (c >= '0' && c <= '9') digits += c;
            add(row.tag, digits);
            break;
        }
        case R::WithSwsRrn:
            // Both /r and /x add sws_rrn; when both are given, Find returns the one from /r, which
            // comes first in the table.
            add("sws_rrn", value);
            add(row.tag, value);
            break;
        case R::ActionType:
            // "--sws-action-type=3" stores the single byte 3, not the character '3'.
            add(row.tag, std::string(1, static_cast<char>(DecimalOf(value))));
            break;
        case R::AdditionalData:
            out.flags.additionalData = true;
            add(row.tag, value);
            break;
        default:
            add(row.tag, value);
            break;
    }
    return std::nullopt;
}

}  // namespace

std::span<const OptionRow> OptionTable() { return kOptions; }

const Parameter* CommandLine::Find(const std::string& name) const {
    for (const auto& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

int ParseOptions(const std::vector<std::string>& arguments, CommandLine& out) {
    // Reset first, so nothing from an earlier call survives, also on the help path.
    out = CommandLine{};
    // Sorted and without duplicates, so each row takes the alphabetically first argument it
    // prefixes: of "/a100" and "/a200", "/a100" is taken and "/a200" stays unused.
    std::set<std::string> options;
    for (const auto& a : arguments)
        if (Counts(a)) options.insert(a);

    // Help wins over every other argument and is answered before any parsing.
    if (options.count("/?") || options.count("/help"))
        return kHelpRequested;
    // Erased before the table walk so the rows "/h", "/c" and "/d" cannot take "/hide", "/console"
    // or "/debug".
    out.flags.hide = options.erase("/hide") > 0;
    out.flags.console = options.erase("/console") > 0;
    out.flags.debug = options.erase("/debug") > 0;

    int operation = 0;
    for (const OptionRow& row : kOptions) {
        const auto taken = std::find_if(options.begin(), options.end(),
                                        [&row](const std::string& a) { return StartsWith(a, row.option); });
        if (taken == options.end())
            continue;
        const std::string value = taken->substr(std::char_traits<char>::length(row.option));
        options.erase(taken);
        // A later row overrides an earlier code, so with both /o and --dialog-direct given the
        // result is 1000.
        if (const auto code = AddEntries(row, value, out))
            operation = *code;
    }
    out.unused.assign(options.begin(), options.end());
    return operation;
}

std::string HelpText() {
    constexpr const char* kProgram = "termprobe";
    constexpr std::size_t kLineLimit = 70;
    const std::string indent(std::char_traits<char>::length(kProgram), ' ');

    std::string usage = kProgram;
    std::size_t limit = kLineLimit;
    for (const OptionRow& row : kOptions) {
        // limit grows by kLineLimit at each wrap while usage.size() counts all earlier lines, so
        // each usage line breaks near 70 columns of its own.
        if (usage.size() + std::char_traits<char>::length(row.option) + 2 > limit) {
            usage += "\n" + indent;
            limit += kLineLimit;
        }
        usage += std::string(" [") + row.option + "]";
    }

    std::string description;
    for (const OptionRow& row : kOptions) {
        char head[64];
        // Pads the option to 10 columns so the dashes line up; longer ones such as
        // "--payment-data=" push their text further right.
        std::snprintf(head, sizeof head, "%-10s- ", row.option);
        description += head;
        if (row.tag) description += std::string("(") + row.tag + ") ";
        description += std::string(row.help) + "\n";
    }

    return std::string("\ntermprobe for Velta ") + TERMPROBE_VERSION + "\n\n" + "Usage:\n" + usage +
           "\n\nDescription:\n" + description + "\nExample of usage:\n" +
           "- invoke administrative menu (ops.ini code 99):\n"
           "    termprobe /o99\n"
           "- purchase operation (ops.ini code 1, amount 2.21, currency RUB):\n"
           "    termprobe /o1 /a221 /c643\n\n"
           "- purchase operation (PAN=1000023000000034, exp_date[yymm]=1106):\n"
           "    termprobe /o1 /a221 /c643 /tM1000023000000034=1106?\n\n"
           "- purchase operation (track2=;1000023000000034=06062011021300000641?):\n"
           "    termprobe /o1 /a221 /c643 /t;1000023000000034=06062011021300000641?\n\n" +
           "\n";
}

}  // namespace termprobe
