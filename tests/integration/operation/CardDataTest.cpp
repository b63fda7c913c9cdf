// Card data never reaches a file in clear, and the files an operation leaves
// are kept from other users: a whole operation through libzelvan.so with the
// trace at its most detailed level, against a terminal played by the test
// that splits a frame inside a card number, on TCP and on the serial line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FileModes.h"
#include "Installation.h"
#include "LoopbackPeer.h"
#include "SerialPeer.h"
#include "ZelvanLibrary.h"
#include "protocol/Frame.h"
#include "orvan/Zelvan.h"

namespace operation {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// The card: number 5213729386474231, expiry 3107, service code 201.
const std::string kTrack1 = "B5213729386474231^HOLDER/CARD^3107201000000000000";
const std::string kPanBcd("\x52\x13\x72\x93\x86\x47\x42\x31", 8);
const std::string kTrack2Bcd("\x52\x13\x72\x93\x86\x47\x42\x31\xD3\x10\x72\x01\x00\x00\x00\x0F", 16);

std::string Tlv(const std::string& tag, const std::string& value) {
    return tag + char(value.size()) + value;
}

// The result tags: the track 1 text first, so that the frame can be cut
// inside its card number, then the number and track 2 as packed digits.
const std::string kSetTags = "SETTAGS:" + Tlv("\x1F\x70", kTrack1) + Tlv("\x5A", kPanBcd) +
                             Tlv("\x57", kTrack2Bcd) + Tlv("\x1F\x03", "000012345678");
const std::string kSendCard = "SEND_CARD:" + Tlv("\x5A", kPanBcd) + Tlv("\x57", kTrack2Bcd);

// What no file may hold: the card number's hidden digits, each half of the
// number around the cut, the expiry with the service code, as text, as the
// hexadecimal of a dump and as packed bytes.
const std::vector<std::string> kClearCardData = {
    "938647", "52137293", "86474231", "3107201", "93 86 47", "D3 10 72", "D31072",
    std::string("\x93\x86\x47"), std::string("\xD3\x10\x72"),
};

// The terminal's side, on a thread: the start message, the result tags in
// two pieces cut inside the card number with a pause between them, the card
// data, the response code and the end. The answers it got, in order.
std::vector<std::string> PlayTerminal(testsupport::TerminalPeer& terminal) {
    std::vector<std::string> answers;
    answers.push_back(terminal.ReadFrame(10000).empty() ? "<no start>" : "start");
    const std::string frame = frame::Make(kSetTags);
    const std::size_t cut = frame.find("52137293") + 8;
    terminal.Write(frame.substr(0, cut));
    // Long enough for the engine to take the first piece on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    terminal.Write(frame.substr(cut));
    answers.push_back(terminal.ReadFrame());
    for (const std::string& command : {kSendCard, std::string("STORERC:0"), std::string("ENDTR")}) {
        terminal.WriteFrame(command);
        answers.push_back(terminal.ReadFrame());
    }
    return answers;
}

// The serial line under a name the engine accepts (/dev/tty...), which only
// root may make.
class SerialName {
public:
    explicit SerialName(const std::string& device)
        : name_("/dev/ttyORVANCARD" + std::to_string(::getpid())) {
        fs::create_symlink(device, name_);
    }
    ~SerialName() {
        std::error_code ec;
        fs::remove(name_, ec);
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

struct Case {
    const char* what;
    bool serial;
    std::string folderSetting;  // a LOG_FOLDER_MODE line, or nothing
    int folderMode;             // of the log folder the operation makes
};

TEST(CardData, NoClearCardDataInAnyFileAndNoFileForOtherUsers) {
    const Case cases[] = {
        {"TCP, log folder mode by default", false, "", 02770},
        {"TCP, log folder mode 750", false, "LOG_FOLDER_MODE=750\n", 02750},
        {"serial line, log folder mode asking rights for others", true, "LOG_FOLDER_MODE=777\n", 02770},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.serial && ::geteuid() != 0) {
            std::printf("skipped: %s (a serial name under /dev needs root)\n", c.what);
            continue;
        }
        // Nothing the umask could take away is taken: the modes are the system's own.
        const testsupport::ScopedUmask permissive(0);
        testsupport::Installation install;
        const testsupport::Seat seat(install, "LogType=6\n");
        install.Ini("ops.ini", "1=1,1,Purchase\n");
        install.Ini("rc_conv.ini", "");
        install.Ini("rc_res.ini", "0=Approved\n");

        testsupport::LoopbackPeer tcp;
        testsupport::SerialPeer line;
        std::unique_ptr<SerialName> serialName;
        std::string port = "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(tcp.port()) + "\n";
        if (c.serial) {
            serialName = std::make_unique<SerialName>(line.path());
            port = "PORT=" + serialName->name() + "\nSPEED=115200\n";
        }
        install.Ini("zudorur.ini", port + "TIMEOUT=2000\nPPAD_IDLE_TO=10000\nOPERATION_INI_FILE=ops.ini\n"
                                          "USEAPPLOG=1\nNODIALOGS\nRESULT_FILE=rc.txt\nCHEQ_FILE=cheq.txt\n"
                                          "OUTPUT_FILE=output.dat\nVAR_ENV_FILE=var.env\n" + c.folderSetting);
        const auto before = testsupport::ModesBelow(install.Root().dir());
        const bool traceExisted = fs::exists(testsupport::ZelvanTracePath());

        std::unique_ptr<Zelvan> api(testsupport::ZelvanFactory()());
        api->Set("amount", "1000", -1, -1);
        api->Set("currency", "643", -1, -1);
        auto terminal = std::async(std::launch::async, [&] {
            if (c.serial) return PlayTerminal(line);
            if (!tcp.Accept(10000)) return std::vector<std::string>{"<no connection>"};
            return PlayTerminal(tcp);
        });
        EXPECT_EQ(api->Run(1), 0);
        api.reset();
        EXPECT_EQ(terminal.get(), (std::vector<std::string>{"start", "OK", "OK", "OK", "OK"}));

        // Every file the operation touched, and the trace.
        std::vector<std::string> files{testsupport::ZelvanTracePath()};
        for (const auto& entry : fs::recursive_directory_iterator(install.Root().path()))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        for (const std::string& file : files) {
            const std::string text = TempDir::read(file);
            for (const std::string& clear : kClearCardData)
                EXPECT_EQ(text.find(clear), std::string::npos) << file << " holds card data in clear";
        }

        // The card number the terminal sent whole is kept masked in the
        // output file, and the card data were seen and logged masked.
        const auto output = testsupport::Lines(TempDir::read(install.ExchangeDir() + "output.dat"));
        ASSERT_GE(output.size(), 2u);
        EXPECT_EQ(output[1], "521372******4231");
        EXPECT_NE(install.OperationLogs().find("RECV <- SEND_CARD:\x5A\x08********\x57\x10"), std::string::npos);
        EXPECT_NE(TempDir::read(testsupport::ZelvanTracePath())
                      .find("53 45 4E 44 5F 43 41 52 44 3A 5A 08 2A 2A 2A 2A SEND_CARD:Z.****"),
                  std::string::npos);
        EXPECT_TRUE(fs::exists(install.WorkDir() + "var.env"));

        // What the operation created gives other users nothing; the log
        // folder has the mode its setting asks for, without others' rights.
        for (const auto& [path, mode] : testsupport::ModesBelow(install.Root().dir()))
            if (!before.count(path)) {
                EXPECT_EQ(mode & 07, 0) << path;
            }
        if (!traceExisted) {
            EXPECT_EQ(testsupport::ModeOf(testsupport::ZelvanTracePath()) & 07, 0);
        }
        EXPECT_EQ(testsupport::ModeOf(install.WorkDir() + "Logs"), c.folderMode);
        EXPECT_EQ(testsupport::ModeOf(install.ExchangeDir() + "output.dat"), 0660);
    }
}

}  // namespace
}  // namespace operation
