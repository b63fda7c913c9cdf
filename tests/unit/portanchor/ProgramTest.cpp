// The portanchor program from its command line: the configuration verb, the
// trace log, the service verbs under systemd, and the unit file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ProgramCopy.h"
#include "platform/ChildProcess.h"
#include "platform/RegistryStore.h"
#include "platform/SystemdUnit.h"
#include "portanchor/AnchorLog.h"
#include "portanchor/AnchorStore.h"
#include "portanchor/ServiceControl.h"

namespace {

using namespace portanchor;
using portanchortest::ProgramCopy;
using testsupport::TempDir;

// A trace line's text after its time and level.
std::string Traced(std::string module, const std::string& text) {
    // Pads the module name to 15 characters. Longer names are left whole.
    if (module.size() < 15)
        module.resize(15, ' ');
    // Two spaces, the padded module, five spaces, then "| ". With "Fix COM" this gives the
    // thirteen spaces seen in FormatLine's expected output.
    return "  " + module + "     | " + text + "\n";
}

class Command : public ::testing::Test {
protected:
    void SetUp() override {
        // Every message of the program in the trace log.
        store_.SetDword(AnchorStore::Key, "LogLevel", 6);
    }

    TempDir dir_;
    // program_ is built from dir_ and store_ from program_.Registry(), so the members must stay in
    // this declaration order.
    ProgramCopy program_{dir_};
    platform::RegistryStore store_{program_.Registry()};
};

TEST_F(Command, ConfigWritesTheStoreWhole) {
    // A stored entry that the new text does not mention.
    store_.SetDword(AnchorStore::ConfigKey, "VID_0403&PID_6001", 3);
    std::string err;
    // Exit code 1: success, as the command line reports results.
    EXPECT_EQ(program_.Run({"CONFIG", "vid_067b&pid_2303=4;VID_0403&PID_6010&MI_01=4;"}, &err), 1);
    // Both new entries name COM 4, so the later one wins. The old COM 3 entry is gone, because the
    // whole configuration is replaced rather than merged.
    EXPECT_EQ(AnchorStore(store_).ReadConfig(), (StoredEntries{{"VID_0403&PID_6010&MI_01", 4}}));
    // Without systemd the service is not restarted: saved, and said so.
    const std::string log = program_.Log();
    EXPECT_NE(log.find("---------------start---------------"), std::string::npos) << log;
    EXPECT_NE(log.find(Traced("Version", ORVAN_VERSION)), std::string::npos) << log;
    EXPECT_NE(log.find(Traced("arg[1]", "CONFIG")), std::string::npos) << log;
    if (!platform::SystemdUnit::Running()) {
        EXPECT_NE(log.find(Traced("Config COM", "Save Port Anchor data successfully!")), std::string::npos) << log;
        EXPECT_NE(err.find("configuration saved; the service was not restarted"), std::string::npos) << err;
    }
    EXPECT_NE(log.find(Traced("CONFIG ret: ", "success")), std::string::npos) << log;
}

// A configuration with an invalid entry is refused whole: the stored one
// stays as it was, and the entry and the rule it breaks are named.
TEST_F(Command, ConfigWithAnInvalidEntryLeavesTheStoreAsItWas) {
    store_.SetDword(AnchorStore::ConfigKey, "VID_0403&PID_6001", 3);
    const std::pair<const char*, const char*> cases[] = {
        {"VID_0403&PID_6001=300", "the COM number is not a number from 1 to 255"},
        {"VID_0403&PID_6001=5;VID_0403&PID_60=7", "shorter than VID_0000&PID_0000=0"},
        {"VID_0403&PID_6001=5;VID_0403&PXD_6001=7", "the device key is not VID_hhhh&PID_hhhh"},
    };
    for (const auto& [text, rule] : cases) {
        std::string err;
        // Exit code 0 is failure here. The verb is accepted in lower case as well.
        EXPECT_EQ(program_.Run({"config", text}, &err), 0) << text;
        EXPECT_EQ(AnchorStore(store_).ReadConfig(), (StoredEntries{{"VID_0403&PID_6001", 3}})) << text;
        // The error names the rule and the registry path, and the stored entry is unchanged for
        // every case.
        EXPECT_NE(err.find("is not valid: " + std::string(rule)), std::string::npos) << err;
        EXPECT_NE(err.find("the stored configuration in " + program_.Registry() + " is left as it was"),
                  std::string::npos)
            << err;
    }
}

TEST_F(Command, ConfigWithoutTextAndUnknownVerbsFail) {
    // Neither call writes any configuration; the log records the unknown verb with "ret: fail".
    EXPECT_EQ(program_.Run({"config"}), 0);
    EXPECT_EQ(program_.Run({"frobnicate"}), 0);
    EXPECT_NE(program_.Log().find(Traced("frobnicate ret: ", "fail")), std::string::npos) << program_.Log();
}

TEST_F(Command, TraceIsOpenedButEmptyByDefault) {
    // With LogLevel removed, the log file is still created beside the program but stays empty.
    store_.DeleteValue(AnchorStore::Key, "LogLevel");
    EXPECT_EQ(program_.Run({"config", "VID_0403&PID_6001=5"}), 1);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "bin/portanchor.log"));
    EXPECT_EQ(program_.Log(), "");
}

TEST_F(Command, ServiceProcessNeedsSystemd) {
    std::string err;
    // With no verb the program acts as the service, and it refuses unless systemd started it.
    EXPECT_EQ(program_.Run({}, &err), 1);
    EXPECT_NE(err.find("runs only when systemd starts it"), std::string::npos) << err;
}

TEST(AnchorLogFile, LineFormatAndRotation) {
    std::tm time{};
    time.tm_year = 124;
    // tm_mon counts from zero, so 1 prints as 02; the 7 milliseconds print as .007, and level 6
    // comes before the module.
    time.tm_mon = 1;
    time.tm_mday = 3;
    time.tm_hour = 4;
    time.tm_min = 5;
    time.tm_sec = 6;
    EXPECT_EQ(AnchorLog::FormatLine(time, 7, 6, "Fix COM", "VID_0403&PID_6001=5"),
              "02/03/2024 04:05:06.007   6  Fix COM             | VID_0403&PID_6001=5");
    // The log path is the program's path with ".log" appended.
    EXPECT_EQ(AnchorLog::PathFor("/opt/bin/portanchor"), "/opt/bin/portanchor.log");

    TempDir dir;
    const std::string path = dir / "portanchor.log";
    // One byte over the rotation size, so opening and writing this log moves the old contents
    // aside.
    dir.write("portanchor.log", std::string(AnchorLog::kRotateSize + 1, 'x'));
    {
        AnchorLog log(path, 6);
        log.Write("module", "text");
    }
    // The old contents move whole to the _bac file, and the new log holds only the one line.
    EXPECT_EQ(std::filesystem::file_size(dir / "portanchor_bac.log"), AnchorLog::kRotateSize + 1);
    EXPECT_NE(TempDir::read(path).find(Traced("module", "text")), std::string::npos);
    EXPECT_LT(std::filesystem::file_size(path), 200u);
}

// The unit file systemd would read, checked by systemd itself.
TEST(UnitFile, PassesSystemdAnalyzeVerify) {
    TempDir dir;
    // A folder name with a space tests the quoting of ExecStart.
    const std::string exe = dir.write("bin dir/portanchor", "#!/bin/sh\n");
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    platform::RegistryStore store(dir / "registry.ini");
    testsupport::ScopedEnv registry("ORVAN_REGISTRY", dir / "100% store.ini");
    const std::string text = ServiceControl(store, exe).UnitText();
    EXPECT_NE(text.find("ExecStart=\"" + exe + "\"\n"), std::string::npos) << text;
    // systemd treats "%" as the start of a specifier, so a literal one has to be written as "%%".
    EXPECT_NE(text.find("Environment=\"ORVAN_REGISTRY=" + dir / "100%% store.ini\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Type=notify\n"), std::string::npos);
    EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);

    const std::string unit = dir.write("NUVPortAnchorService.service", text);
    // systemd-analyze verify parses the unit as systemd would, and a non-zero exit fails the test.
    const auto result = platform::RunProgram({"systemd-analyze", "verify", unit});
    ASSERT_TRUE(result.started) << "systemd-analyze is missing";
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // It reports mistakes it can step over without failing.
    EXPECT_EQ(result.output.find(unit), std::string::npos) << result.output;
}

// install, start, stop and uninstall through systemctl, with a unit of the
// test's own name.
TEST(ServiceVerbs, InstallStartStopUninstall) {
    TempDir dir;
    ProgramCopy program(dir);
    std::string err;
    // Without systemd, install and start are refused with a message. Stop reports success, and
    // uninstall reports failure.
    if (!platform::SystemdUnit::Running()) {
        // Said clearly, and nothing is installed.
        EXPECT_EQ(program.Run({"install"}, &err), 0);
        EXPECT_NE(err.find("systemd is not running on this machine"), std::string::npos) << err;
        EXPECT_EQ(program.Run({"start"}, &err), 0);
        EXPECT_NE(err.find("systemd is not running on this machine"), std::string::npos) << err;
        EXPECT_EQ(program.Run({"stop"}), 1) << "a service that is not installed is stopped";
        EXPECT_EQ(program.Run({"uninstall"}), 0);
        GTEST_SKIP() << "systemd is not running on this machine: install/start/stop/uninstall with systemctl "
                        "not tried (their refusal was checked)";
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "installing a systemd unit needs root";
    platform::RegistryStore store(program.Registry());
    store.CreateKey(AnchorStore::Key);
    // The process id makes the unit name unique to this run.
    const std::string name = "OrvanTestAnchor" + std::to_string(getpid());
    platform::SystemdUnit unit(name);
    // Installing also sets IsEnable to 1 in the store, and uninstalling sets it back to 0.
    EXPECT_EQ(program.Run({"install"}, &err), 1) << err;
    EXPECT_TRUE(unit.Installed());
    EXPECT_EQ(store.GetDword(AnchorStore::Key, "IsEnable"), 1u);
    EXPECT_EQ(program.Run({"install"}), 1) << "an installed service counts as success";
    EXPECT_EQ(program.Run({"start"}, &err), 1) << err;
    EXPECT_EQ(platform::RunProgram({"systemctl", "is-active", unit.UnitName()}).exitCode, 0);
    EXPECT_EQ(program.Run({"stop"}, &err), 1) << err;
    EXPECT_NE(platform::RunProgram({"systemctl", "is-active", unit.UnitName()}).exitCode, 0);
    EXPECT_EQ(program.Run({"uninstall"}, &err), 1) << err;
    EXPECT_FALSE(unit.Installed());
    EXPECT_EQ(store.GetDword(AnchorStore::Key, "IsEnable"), 0u);
    EXPECT_EQ(program.Run({"uninstall"}), 0) << "nothing left to remove";
}

}  // namespace
