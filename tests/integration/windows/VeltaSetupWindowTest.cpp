// The veltasetup window worked as an installer would: fields filled from the
// registry store, edits and picked files saved and read back, every message
// of a save, and the library buttons against the simulated terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TempDir.h"
#include "TerminalSetup.h"
#include "WindowDriver.h"
#include "config/INI.h"
#include "config/Registry.h"
#include "platform/RegistryStore.h"
#include "veltasetup/DialogLayout.h"

namespace {

using namespace veltasetup;
using testsupport::TempDir;
using windowtest::WindowProgram;

class VeltaWindow : public WindowProgram {
public:
    explicit VeltaWindow(const testsupport::Program::Options& options)
        : WindowProgram(VELTASETUP_EXE, {}, options, kDialogTitle) {}

    void Click(int id) { WindowProgram::Click(ControlById(id).CenterX(), ControlById(id).CenterY()); }
    void Edit(int id, const std::string& text) {
        WindowProgram::Edit(ControlById(id).CenterX(), ControlById(id).CenterY(), text);
    }
    // SAVE, and the box it answers with.
    void Save(const std::string& caption, const std::string& text, const std::string& shot = "") {
        const auto mark = Mark();
        Click(kIdSave);
        Answer(caption, text, mark, shot);
    }
    void SaveOk() { Save("OK.", "Configureation Saved"); }
    int Exit() {
        Click(kIdExit);
        return Process().Wait();
    }
};

class Velta : public ::testing::Test {
protected:
    testsupport::Program::Options Options(const std::string& registry) {
        testsupport::Program::Options options;
        options.env = {"ORVAN_REGISTRY=" + registry};
        options.directory = dir_.path().string();
        return options;
    }
    std::string Stored(const platform::RegistryStore& store, const char* name) {
        return store.GetString(Registry::Key, name).value_or("(none)");
    }

    testsupport::VirtualDisplay display_;
    TempDir dir_;
};

TEST_F(Velta, FieldsFromTheStoreAnEditSavedAndReadBack) {
    platform::RegistryStore store(dir_ / "registry.ini");
    store.SetString(Registry::Key, "LocationPath", "/opt/orvan/lib/libdorvix.so");
    store.SetString(Registry::Key, "IniPath", "/opt/orvan/ini");
    store.SetString(Registry::Key, "WorkPath", "/var/orvan/");

    VeltaWindow window(Options(store.Path()));
    ASSERT_TRUE(window.Shown()) << window.Process().Err();
    testsupport::SaveScreenshot(window.Window(), "veltasetup");

    // Saved as shown: the start-up rules were applied to the fields.
    window.SaveOk();
    EXPECT_EQ(Stored(store, "LocationPath"), "/opt/orvan/lib/libdorvix.so");
    EXPECT_EQ(Stored(store, "IniPath"), "/opt/orvan/ini/");
    EXPECT_EQ(Stored(store, "DialogsPath"), Registry::DefaultDialogs);
    EXPECT_EQ(Stored(store, "WorkPath"), "/var/orvan/");
    EXPECT_EQ(Stored(store, "ExchangePath"), "");

    // Typed, then saved with Enter (SAVE is the default button).
    window.Edit(kIdExchangePath, "/srv/exchange");
    const auto mark = window.Mark();
    window.Keys({"Return"});
    window.Answer("OK.", "Configureation Saved", mark, "veltasetup-saved");
    EXPECT_EQ(Stored(store, "ExchangePath"), "/srv/exchange");
    // What a restart reads back.
    EXPECT_EQ(window.Exit(), 0);
    VeltaWindow again(Options(store.Path()));
    again.SaveOk();
    EXPECT_EQ(Stored(store, "ExchangePath"), "/srv/exchange/");
    EXPECT_EQ(again.Exit(), 0);
}

// The file pickers: a library for the first field, the main INI file's
// folder for the second.
TEST_F(Velta, PickedFilesAreSaved) {
    dir_.write("lib/libpicked.so", "");
    dir_.write("ini/zudorur.ini", "PORT=ETH\n");
    platform::RegistryStore store(dir_ / "registry.ini");
    store.SetString(Registry::Key, "LocationPath", dir_ / "lib/libformer.so");
    store.SetString(Registry::Key, "IniPath", dir_ / "ini");

    VeltaWindow window(Options(store.Path()));
    ASSERT_TRUE(window.Shown());
    for (int picker : {kIdBrowseLocation, kIdBrowseIni}) {
        window.Click(picker);
        const unsigned long chooser = testsupport::xdo::WaitForWindow("^Open$");
        ASSERT_NE(chooser, 0u);
        if (picker == kIdBrowseLocation)
            testsupport::SaveScreenshot(chooser, "veltasetup-open");
        // The folder's one file, below "../": a double click picks it.
        testsupport::xdo::Run({"mousemove", "--window", std::to_string(chooser), "60", "73"});
        testsupport::xdo::Run({"click", "--repeat", "2", "--delay", "80", "1"});
        ASSERT_TRUE(testsupport::xdo::WaitGone("^Open$"));
    }
    window.SaveOk();
    EXPECT_EQ(Stored(store, "LocationPath"), dir_ / "lib/libpicked.so");
    EXPECT_EQ(Stored(store, "IniPath"), dir_.dir() + "ini/");
    EXPECT_EQ(window.Exit(), 0);
}

// Every message of a save: each value the store refuses (a blank at its
// end), a store that cannot be opened, and one without rights.
TEST_F(Velta, SaveMessages) {
    platform::RegistryStore store(dir_ / "registry.ini");
    {
        VeltaWindow window(Options(store.Path()));
        ASSERT_TRUE(window.Shown());
        const std::pair<int, const char*> fields[] = {{kIdExchangePath, "ExchangePath"},
                                                      {kIdWorkPath, "WorkPath"},
                                                      {kIdDialogsPath, "DialogsPath"},
                                                      {kIdIniPath, "IniPath"},
                                                      {kIdLocationPath, "LocationPath"}};
        // Values are written LocationPath first and ExchangePath last: a
        // blank added from the last field up makes each the first to fail.
        for (const auto& [id, name] : fields) {
            window.Edit(id, std::string("/x/") + name + " ");
            window.Save("Error!",
                        std::string("Error Writing Key Value '") + name +
                            "' (h16L)\nPlease contact your system administrator.\n",
                        id == kIdLocationPath ? "veltasetup-error" : "");
        }
        EXPECT_EQ(window.Exit(), 0);
    }
    {
        dir_.write("file", "");
        VeltaWindow window(Options(dir_ / "file/registry.ini"));
        ASSERT_TRUE(window.Shown());
        window.Save("Error!", "Error Opening Registry (h14L)\nPlease contact your system administrator.\n");
        EXPECT_EQ(window.Exit(), 0);
    }
    {
        // As nobody, a store in this test's folder (mode 0700) is out of
        // reach; without root a read-only folder does the same.
        std::filesystem::create_directory(dir_ / "locked");
        chmod((dir_ / "locked").c_str(), 0555);
        auto options = Options(dir_ / "locked/registry.ini");
        options.unprivileged = true;
        options.directory = "/";
        VeltaWindow window(options);
        ASSERT_TRUE(window.Shown()) << window.Process().Err();
        window.Save("Error!",
                    "Error Opening Registry (hdL)\nYou don't have enough rights.\nPlease contact your system "
                    "administrator.\n");
        EXPECT_EQ(window.Exit(), 0);
    }
}

// The administrative menu through a library with both functions runs on
// the terminal; libdorvix.so (no FileProcess) and a missing file are
// refused with their messages.
TEST_F(Velta, AdministrationMenuButton) {
    veltatest::TerminalSetup setup("admin-menu");
    platform::RegistryStore store;  // the installation's (ORVAN_REGISTRY)
    store.SetString(Registry::Key, "LocationPath", veltatest::FileProcessLibrary());
    testsupport::Program::Options options;
    options.directory = setup.Root();

    VeltaWindow window(options);
    ASSERT_TRUE(window.Shown());
    window.Click(kIdAdministrationMenu);
    const termsim::Result result = setup.Wait();
    EXPECT_TRUE(result.ok) << result.message << "\n" << setup.Record();

    const std::string dorvix = testsupport::CopyBesideZelvan(DORVIX_LIBRARY);
    window.Edit(kIdLocationPath, dorvix);
    auto mark = window.Mark();
    window.Click(kIdAdministrationMenu);
    window.Answer("Error!", "Unable to load FileProcess function! 2 (2)", mark, "", true);
    window.Answer("Error!", "Can't load specified library!(" + dorvix + ")", mark);

    const std::string missing = setup.Root() + "libmissing.so";
    window.Edit(kIdLocationPath, missing);
    mark = window.Mark();
    window.Click(kIdAdministrationMenu);
    window.Answer("Error!", "Can't load '" + missing + "'", mark, "", true);
    window.Answer("Error!", "Can't load specified library!(" + missing + ")", mark);
    EXPECT_EQ(window.Exit(), 0);
    EXPECT_EQ(window.Process().Err().find("Error!: Unable to load ProcessOw"), std::string::npos);
}

}  // namespace
