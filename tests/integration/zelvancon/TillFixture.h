// The cash register's seat for zelvancon: the client's working folder (the
// program linked into it with its "zudorur.ini" and "ops.ini"), the
// simulated terminal on loopback TCP or on a pseudo-terminal, and the client
// started as the cash register starts it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Program.h"
#include "ScriptedTerminal.h"
#include "TempDir.h"
#include "termsim/Simulator.h"
#include "termsim/Tlv.h"

namespace zelvancontest {

using testsupport::TempDir;

inline const std::string kEsc = "\x1b";

enum class Link { Tcp, Pty };
inline const char* LinkName(Link link) { return link == Link::Tcp ? "Tcp" : "Pty"; }

// A whole operation as the terminal plays it: the start message, the request
// tags read back, the result tags, a receipt, the response code ${RC}.
inline const std::string kOperation = R"(
match *
send BEGINTR:
expect OK
send TRACE:terminal trace 4111111111111111=2812101
expect OK
send GETTAGS:
match *
send-tags SETTAGS:
  pan               hex    411111DDDDDD1111
  expiry            digits 2812
  auth_code         text   A1B2C3
  auth_code_source  text   1
  rrn               text   000012345678
  terminal_id       text   00012345
  card_type         text   VISA
  application_label text   VISA CREDIT
  date              digits 221214
  time              digits 101530
  track1_data       text   B4111111111111111^HOLDER/CARD  ^2812101
  result_amount     digits 000000001000
end
expect OK
send PRINT:SHOP 1\nVISA ************1111\nAPPROVED
expect OK
send STORERC:${RC}
expect OK
send ENDTR
expect OK
)";

// The operations file most tests use: Windows-1251 names, as the system's texts are.
inline const std::string kOps = "# operations\n1=1,1,\xCE\xCF\xCB\xC0\xD2\xC0\n2=1,2,\xCE\xD2\xCC\xC5\xCD\xC0\n3=3,3,Refund\n";

class Till {
public:
    Till() {
        std::filesystem::create_symlink(ZELVANCON_EXE, Program());
        dir_.write("ops.ini", kOps);
    }
    ~Till() { sim_.Reset(); }
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;

    const TempDir& Dir() const { return dir_; }
    std::string Program() const { return dir_ / "zelvancon"; }
    std::string Path(const std::string& name) const { return dir_ / name; }
    std::string Read(const std::string& name) const { return TempDir::read(Path(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
    void Write(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }

    // Lines of "zudorur.ini" after those of the link to the terminal.
    void Configure(const std::string& lines) { lines_ = lines; }

    // The terminal for the next start: the scenario played `runs` times, with
    // ${NAME} values from vars.
    termsim::Simulator& Terminal(const std::string& scenario, Link link = Link::Tcp, int runs = 1,
                                 const std::map<std::string, std::string>& vars = {{"RC", "0"}}) {
        termsim::Options options;
        options.loop = runs;
        options.acceptTimeoutMs = 20000;
        options.timeoutMs = 20000;
        if (link == Link::Pty) options.pty = "-";
        auto& sim = sim_.Play(termsim::Scenario::Parse(scenario, "terminal.sim", vars), options);
        link_ = link == Link::Pty ? "PORT=" + sim.ptyPath() + "\n"
                                  : "PORT=ETH\nADDR_IP=127.0.0.1\nPORT_IP=" + std::to_string(sim.endpoint().port) + "\n";
        return sim;
    }

    // The command that starts the client with args and leaves its exit code
    // in "exit.txt" (for a terminal that runs it).
    std::vector<std::string> Command(const std::vector<std::string>& args) {
        WriteConfiguration();
        std::vector<std::string> command{"/bin/sh", "-c", "\"$0\" \"$@\"; echo $? > exit.txt", Program()};
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }
    // The exit code the command above left; empty while it runs.
    std::string ExitCode() const {
        std::string text = Read("exit.txt");
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // Runs the client to its end without a terminal of its own (so every
    // dialog gets the answer of an absent operator); its exit code.
    int Run(const std::vector<std::string>& args) {
        WriteConfiguration();
        std::vector<std::string> argv{Program()};
        argv.insert(argv.end(), args.begin(), args.end());
        testsupport::ProgramOptions options;
        options.newSession = true;
        options.directory = dir_.path().string();
        options.output = Path("output.txt");
        testsupport::Program client(argv, options);
        return client.Wait(90000);
    }

    // The end of the terminal's runs.
    termsim::Result Finish() {
        const termsim::Result result = sim_->Wait();
        EXPECT_TRUE(result.ok) << result.message << "\n" << sim_->record().Print() << Read("output.txt");
        return result;
    }
    // The frames the terminal received, NAK frames left out.
    std::vector<std::string> Received() const {
        std::vector<std::string> frames;
        for (const std::string& frame : sim_->record().Frames(termsim::RecordEntry::Kind::Received))
            if (frame != "NAK") frames.push_back(frame);
        return frames;
    }
    bool ReceivedNak() const {
        for (const std::string& frame : sim_->record().Frames(termsim::RecordEntry::Kind::Received))
            if (frame == "NAK") return true;
        return false;
    }
    // The start messages of the terminal's connections (TCP).
    std::vector<std::string> Starts() const {
        std::vector<std::string> starts;
        bool connected = false;
        for (const auto& entry : sim_->record().Entries()) {
            using Kind = termsim::RecordEntry::Kind;
            if (entry.kind == Kind::Note && entry.bytes.rfind("connection ", 0) == 0) {
                connected = true;
            } else if (entry.kind == Kind::Received && entry.bytes != "NAK" && connected) {
                starts.push_back(entry.bytes);
                connected = false;
            }
        }
        return starts;
    }
    // The client's answer to the first command of the terminal that begins with prefix.
    std::string AnswerTo(const std::string& prefix) const { return sim_.AnswerTo(prefix); }
    std::string Record() const { return sim_->record().Print(); }

    // "var.env" as name -> value.
    std::map<std::string, std::string> VarEnv() const {
        std::map<std::string, std::string> values;
        const std::string text = Read("var.env");
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return values;
    }
    // The files of the "Logs" folder, by name.
    std::map<std::string, std::string> Logs() const {
        std::map<std::string, std::string> logs;
        if (!Exists("Logs")) return logs;
        for (const auto& entry : std::filesystem::directory_iterator(Path("Logs")))
            logs[entry.path().filename().string()] = TempDir::read(entry.path().string());
        return logs;
    }

private:
    void WriteConfiguration() { dir_.write("zudorur.ini", link_ + lines_); }

    TempDir dir_;
    std::string link_;
    std::string lines_;
    testsupport::ScriptedTerminal sim_;
};

}  // namespace zelvancontest
