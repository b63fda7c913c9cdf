// The portanchor programs copied into a test's own folder (bin/ with the
// device tool and the data folder beside it), so the trace log that the
// program keeps beside itself lands there too; with the store and the
// pinned-name folder of that test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace portanchortest {

class ProgramCopy {
public:
    explicit ProgramCopy(const testsupport::TempDir& dir) : dir_(dir) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "dev");
        fs::copy_file(PORTANCHOR_EXE, Exe());
        fs::copy_file(DEVCON_EXE, dir_ / "bin/portanchor-devcon");
        fs::copy(PORTANCHOR_DATA_DIR, dir_ / "bin/data", fs::copy_options::recursive);
    }

    std::string Exe() const { return dir_ / "bin/portanchor"; }
    std::string Registry() const { return dir_ / "registry.ini"; }
    std::string Dev() const { return dir_ / "dev"; }
    std::string Log() const { return testsupport::TempDir::read(dir_ / "bin/portanchor.log"); }

    // The environment of a run: this test's store, folder and a service
    // name nobody has installed.
    testsupport::Program::Options Options(std::vector<std::string> extra = {}) const {
        testsupport::Program::Options options;
        options.env = {"ORVAN_REGISTRY=" + Registry(), "ORVAN_DEV_DIR=" + Dev(),
                       "ORVAN_SERVICE=OrvanTestAnchor" + std::to_string(getpid())};
        options.env.insert(options.env.end(), extra.begin(), extra.end());
        options.directory = dir_.path().string();
        return options;
    }

    // Runs the program to its end; the exit code.
    int Run(const std::vector<std::string>& args, std::string* err = nullptr,
            std::vector<std::string> extra = {}) const {
        testsupport::Program program(Exe(), args, Options(std::move(extra)));
        const int code = program.Wait(60000);
        if (err)
            *err = program.Err();
        return code;
    }

private:
    const testsupport::TempDir& dir_;
};

}  // namespace portanchortest
