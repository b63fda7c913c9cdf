// The client's settings and how it reads them from "zudorur.ini" in its
// working folder (read_config). Each line is tested against the keys of one
// table in the table's order, each key looked for anywhere in the line; the
// first key found decides, and the rest of the line is not looked at. So a
// line "DEFAULT_RC_STRING=PORT=/dev/ttyUSB0" sets the port: "PORT=" comes
// first. A value is the text after its key.
#pragma once

#include <string>

#include "ri/Texts.h"

namespace zelvancon {

struct Configuration {
    // The terminal link: a port name holding "ETH" means TCP to tcpAddress.
    std::string port = "/dev/ttyS0";
    int speed = 115200;
    int stopBits = 1;  // 1 or 2
    int dataBits = 8;
    int timeout = 1000;  // the port's time-out in milliseconds
    std::string tcpAddress = "127.0.0.1";
    int tcpPort = 8000;
    // How long the terminal may stay silent, in milliseconds.
    long idleTimeout = 120000;
    bool timeSync = true;

    // Files, relative to the working folder unless they name a folder.
    std::string chequeFile;   // receipts; empty: none
    std::string resultFile;   // the response code; empty: none
    std::string outputFile;   // the result fields; empty: none
    std::string cancelChequeFile = "auto_can.out";
    std::string cancelResultFile = "can_rc.out";
    std::string rcConvertFile = "rc_conv.ini";
    std::string rcResolveFile = "rc_res.ini";
    std::string tmsScriptFile = "tms.ini";
    std::string operationFile = "ops.ini";
    std::string defaultRcString = ri::Texts::NoResponseCode.str();

    // Character sets: texts of the system are in sourceCharset; the
    // environment file's message goes out in operationCharset, receipts in
    // printerCharset (unchanged while it is empty).
    std::string operationCharset = "KOI8-r";
    std::string sourceCharset = "CP1251";
    std::string printerCharset;

    bool disableNak = false;
    bool useAppLog = false;
    bool usePpadTrace = false;
    bool noDialogs = false;
    bool differentFiles = false;
    bool useOriginalRc = false;
    bool noPaDss = false;
    bool useJl = false;
    bool infoDialog = false;
    // Shown instead of the operation's summary when not empty.
    std::string infoMessage;

    // Read, but without a part in a run.
    std::string inputFile = "chek.in";
    std::string usePrinter;
    std::string savedAddress = "127.0.0.1";
    std::string savedPort = "9000";
    bool initTest = false;
    bool noCheckLastOp = false;
    int getSerialOpid = -1;
    int getDialogModeOpid = -1;
};

// The settings of the file at path over the defaults; the defaults alone
// when it cannot be read.
Configuration read_config(const std::string& path);
// One line of the file.
void parse_ini_string(Configuration& config, const std::string& line);

}  // namespace zelvancon
