/*
 * Turns the lines of the settings file into a Configuration. read_config starts from the struct's
 * defaults and hands each line from ReadConfigLines to parse_ini_string. That walks the kKeys
 * table, takes the first key found anywhere in the line, and runs its row's function on the text
 * after the key and the whole line. Rows with "=" take a value. Rows without one are flags set by
 * the key's presence, whatever follows it. Numbers go through atoi, so text that is not a number
 * reads as 0.
 */
#include "Configuration.h"

#include <cstdlib>
#include <string_view>

#include "ConfigLines.h"

namespace zelvancon {

namespace {

// Leading spaces are skipped and reading stops at the first non-digit, with no error: "9600 baud"
// gives 9600, and "" or "fast" gives 0.
int Number(const std::string& text) { return std::atoi(text.c_str()); }

// Line speeds as the port knows them; any other number is used as it stands.
int LineSpeed(int requested) {
    // Example: SPEED=56000 opens the port at 57600, SPEED=256000 at 115200 and SPEED=9600 at 9600.
    // A value that is not a number arrives as 0 and stays 0.
    switch (requested) {
        case 14400: return 19200;
        case 56000: return 57600;
        case 128000:
        case 256000: return 115200;
        default: return requested;
    }
}

// INFO_MESSAGE keeps at most this many characters of its value.
constexpr std::size_t kInfoMessageMax = 127;

using Apply = void (*)(Configuration& config, const std::string& value, const std::string& line);

// One table row: the text searched for in a line, and the function given the configuration, the
// text after the key and the whole line.
struct Key {
    const char* key;
    Apply apply;
};

// One row a key, in the order the keys are looked for.
constexpr Key kKeys[] = {
    {"PORT=", [](Configuration& c, const std::string& v, const std::string&) { c.port = v; }},
    {"SPEED=", [](Configuration& c, const std::string& v, const std::string&) { c.speed = LineSpeed(Number(v)); }},
    // The line always runs without parity.
    {"PARITY=", [](Configuration&, const std::string&, const std::string&) {}},
    {"STOP=",
     [](Configuration& c, const std::string& v, const std::string&) {
         // Two stop bits only when the value holds a '2' and no '1': "2" gives 2, while "1.5",
         // "12", "" or "two" give 1.
         c.stopBits = v.find('2') != std::string::npos && v.find('1') == std::string::npos ? 2 : 1;
     }},
    {"BYTE=",
     [](Configuration& c, const std::string& v, const std::string&) {
         const int bits = Number(v);
         // Only 5, 6 and 7 are kept; anything else, including 8, 9 and text, gives 8.
         c.dataBits = bits >= 5 && bits <= 7 ? bits : 8;
     }},
    {"TIMEOUT=",
     [](Configuration& c, const std::string& v, const std::string&) {
         const int timeout = Number(v);
         // A 0 read from text that does not start with '0' gives 65535: "", "abc" or " 0" give
         // 65535, "0" keeps 0, and "500ms" gives 500.
         c.timeout = timeout == 0 && (v.empty() || v[0] != '0') ? 65535 : timeout;
     }},
    {"CHEQ_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.chequeFile = v; }},
    {"RESULT_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.resultFile = v; }},
    {"RC_CONVERT_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.rcConvertFile = v; }},
    {"CANCEL_CH_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.cancelChequeFile = v; }},
    {"CANCEL_RC_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.cancelResultFile = v; }},
    {"PPAD_IDLE_TO=",
     [](Configuration& c, const std::string& v, const std::string&) { c.idleTimeout = std::strtol(v.c_str(), nullptr, 10); }},
    {"NOTIMESYNC", [](Configuration& c, const std::string&, const std::string&) { c.timeSync = false; }},
    {"DISABLE_NAK", [](Configuration& c, const std::string&, const std::string&) { c.disableNak = true; }},
    {"USEAPPLOG", [](Configuration& c, const std::string&, const std::string&) { c.useAppLog = true; }},
    {"USEPPADTRACE", [](Configuration& c, const std::string&, const std::string&) { c.usePpadTrace = true; }},
    {"NODIALOGS", [](Configuration& c, const std::string&, const std::string&) { c.noDialogs = true; }},
    {"DIFFERENT_FILES", [](Configuration& c, const std::string&, const std::string&) { c.differentFiles = true; }},
    {"TMS_SCRIPT_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.tmsScriptFile = v; }},
    {"RC_RESOLVE_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.rcResolveFile = v; }},
    {"DEFAULT_RC_STRING=", [](Configuration& c, const std::string& v, const std::string&) { c.defaultRcString = v; }},
    {"OPERATION_INI_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.operationFile = v; }},
    {"USEORIGINALRC", [](Configuration& c, const std::string&, const std::string&) { c.useOriginalRc = true; }},
    {"USE_PRINTER=", [](Configuration& c, const std::string& v, const std::string&) { c.usePrinter = v; }},
    {"INPUT_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.inputFile = v; }},
    {"OUTPUT_FILE=", [](Configuration& c, const std::string& v, const std::string&) { c.outputFile = v; }},
    {"INITTEST=",
     [](Configuration& c, const std::string& v, const std::string&) { c.initTest = v.compare(0, 4, "TRUE") == 0; }},
    {"NO_PA_DSS", [](Configuration& c, const std::string&, const std::string&) { c.noPaDss = true; }},
    {"USEJL", [](Configuration& c, const std::string&, const std::string&) { c.useJl = true; }},
    {"INFO_DIALOG", [](Configuration& c, const std::string&, const std::string&) { c.infoDialog = true; }},
    {"NO_CHECK_LAST_OP", [](Configuration& c, const std::string&, const std::string&) { c.noCheckLastOp = true; }},
    {"SAVED_IP_ADDR=", [](Configuration& c, const std::string& v, const std::string&) { c.savedAddress = v; }},
    {"SAVED_IP_PRT=", [](Configuration& c, const std::string& v, const std::string&) { c.savedPort = v; }},
    // These two take the number after the line's first "=", wherever the key stands.
    {"GET_SERIAL_OPID=",
     [](Configuration& c, const std::string&, const std::string& l) { c.getSerialOpid = Number(l.substr(l.find('=') + 1)); }},
    {"GET_DIALOGMODE_OPID=",
     [](Configuration& c, const std::string&, const std::string& l) {
         // Example: "ID=3 GET_DIALOGMODE_OPID=7" sets 3, because the first "=" belongs to "ID=".
         c.getDialogModeOpid = Number(l.substr(l.find('=') + 1));
     }},
    {"INFO_MESSAGE=",
     [](Configuration& c, const std::string& v, const std::string&) { c.infoMessage = v.substr(0, kInfoMessageMax); }},
    {"OPCHARSET=",
     [](Configuration& c, const std::string& v, const std::string&) {
         c.operationCharset = v;
         // The printer set follows OPCHARSET only while it is still empty. So PRINTERCHARSET wins
         // in either order, and after a second OPCHARSET line receipts keep the set of the first.
         if (c.printerCharset.empty()) c.printerCharset = v;
     }},
    {"PRINTERCHARSET=", [](Configuration& c, const std::string& v, const std::string&) { c.printerCharset = v; }},
    {"ADDR_IP=", [](Configuration& c, const std::string& v, const std::string&) { c.tcpAddress = v; }},
    {"PORT_IP=", [](Configuration& c, const std::string& v, const std::string&) { c.tcpPort = Number(v); }},
};

}  // namespace

// A line holding no key changes nothing. A flag, once set, is never cleared by a later line, so
// "NODIALOGS=0" still sets noDialogs.
void parse_ini_string(Configuration& config, const std::string& line) {
    for (const Key& key : kKeys) {
        const auto at = line.find(key.key);
        if (at == std::string::npos) continue;
        // The value runs to the end of the line with spaces kept: "CHEQ_FILE=chek.out " names a
        // file ending in a space.
        key.apply(config, line.substr(at + std::string_view(key.key).size()), line);
        return;
    }
}

Configuration read_config(const std::string& path) {
    Configuration config;
    // Lines apply in file order, so when a key stands on two lines the later value is the one
    // kept.
    ReadConfigLines(path, [&config](const std::string& line) { parse_ini_string(config, line); });
    return config;
}

}  // namespace zelvancon
