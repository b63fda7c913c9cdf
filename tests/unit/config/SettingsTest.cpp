/*
 * Checks how Settings reads an INI file line by line, and how Cashreq, a Settings that starts with
 * defaults, keeps and converts what it reads. Recorder overrides MakePair to capture each key and
 * value exactly as the line reader hands them over, so the reader's rules are checked apart from
 * any table. The Cashreq tests cover its defaults, later files overriding earlier ones, the cache
 * of settled files, the integer getters and getters that insert absent keys. SetFile returns 0
 * when it reads a file and -1 when it cannot, and a failed read keeps the pairs already taken.
 */
#include "config/Settings.h"

#include "TempDir.h"
#include "ProcessTrace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "platform/FileSnapshots.h"

using testsupport::TempDir;

namespace {

// Records what the line reader hands over.
class Recorder : public Settings {
public:
    // Stores pairs in the order they arrive and changes nothing, so the expected keys show what
    // the reader itself does.
    void MakePair(std::string key, std::string value) override { pairs.emplace_back(key, value); }
    std::vector<std::pair<std::string, std::string>> pairs;
};

TEST(SettingsFile, LineReaderRules) {
    struct Case { std::string line; std::vector<std::pair<std::string, std::string>> pairs; };
    // The reader trims blanks, tabs and carriage returns at both ends of a line and splits at the
    // first '='. It upper-cases only the ASCII letters of a key before '=' and turns a bare word
    // into a pair with value "1", keeping its case. Blank lines and lines whose first non-blank is
    // ';' or '#' give no pair.
    const std::vector<Case> cases = {
        {"speed=9600", {{"SPEED", "9600"}}},
        {"  \tPORT=COM3 \r", {{"PORT", "COM3"}}},
        {"PORT = COM3", {{"PORT ", " COM3"}}},                       // blanks around "=" stay
        {"OUTPUT_FILE=out=1.txt", {{"OUTPUT_FILE", "out=1.txt"}}},
        {"NODIALOGS", {{"NODIALOGS", "1"}}},
        {"nodialogs", {{"nodialogs", "1"}}},                         // bare words reach MakePair as written
        {"[Section]", {{"[Section]", "1"}}},
        {"X=a;b#c", {{"X", "a;b#c"}}},                                // no trailing comments
        {"=value", {{"", "value"}}},
        {"key=", {{"KEY", ""}}},
        {"\xe0\xe1=\xe2", {{"\xe0\xe1", "\xe2"}}},                    // only a-z change case
        {"; comment", {}},
        {"  # comment", {}},
        {"   \t ", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Recorder recorder;
        ASSERT_EQ(recorder.SetFile(dir.write("t.ini", c.line + "\n")), 0);
        EXPECT_EQ(recorder.pairs, c.pairs) << c.line;
    }
}

TEST(SettingsFile, ReadsEveryLineInOrderWhateverTheLineEnds) {
    TempDir dir;
    Recorder recorder;
    // The lines end in CRLF and in LF, an empty line sits between them and the last line has no
    // ending, yet every pair arrives in order and the empty line gives none.
    ASSERT_EQ(recorder.SetFile(dir.write("t.ini", "a=1\r\n\r\nb=2\nc=3")), 0);
    EXPECT_EQ(recorder.pairs, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", "2"}, {"C", "3"}}));
}

// A table takes every pair of the file as it was read, even when the file
// changes and another table reads it while the first is still taking its
// pairs (another thread's operation): what the first read stays alive for it.
TEST(SettingsFile, PairsBeingTakenOutliveANewerReadOfTheFile) {
    // While taking its first pair, this table rewrites the file and has a second table read it.
    // The first table must still receive its own first value intact and then its second pair.
    class ReadsAgainWhileTaking : public Settings {
    public:
        explicit ReadsAgainWhileTaking(const TempDir& dir) : dir_(dir) {}
        void MakePair(std::string key, std::string value) override {
            if (pairs.empty()) {
                dir_.write("t.ini", "other=1\n");
                Recorder newer;
                EXPECT_EQ(newer.SetFile(dir_ / "t.ini"), 0);
                EXPECT_EQ(newer.pairs, (std::vector<std::pair<std::string, std::string>>{{"OTHER", "1"}}));
            }
            pairs.emplace_back(key, value);
        }
        std::vector<std::pair<std::string, std::string>> pairs;

    private:
        const TempDir& dir_;
    };
    TempDir dir;
    ReadsAgainWhileTaking first(dir);
    ASSERT_EQ(first.SetFile(dir.write("t.ini", "a=first value, long enough to live on the heap\nb=2\n")), 0);
    EXPECT_EQ(first.pairs, (std::vector<std::pair<std::string, std::string>>{
                               {"A", "first value, long enough to live on the heap"}, {"B", "2"}}));
}

TEST(SettingsFile, MissingOrUnreadableFilesFailAndAreTraced) {
    TempDir dir;
    Recorder recorder;
    const std::string missing = dir / "missing.ini";
    EXPECT_EQ(recorder.SetFile(missing), -1);
    // A folder and an empty path fail just like a missing file.
    EXPECT_EQ(recorder.SetFile(dir.dir()), -1);   // a folder
    EXPECT_EQ(recorder.SetFile(""), -1);
    EXPECT_TRUE(recorder.pairs.empty());

    // The process-wide trace is searched for substrings of the messages about the missing file, up
    // to the bracket that opens whatever follows the path.
    const std::string trace = TempDir::read(testsupport::TracePath());
    EXPECT_NE(trace.find("Parse file: " + missing), std::string::npos);
    EXPECT_NE(trace.find("file not exist: [" + missing + "] ["), std::string::npos);
}

TEST(SettingsFile, GarbledFilesNeverFail) {
    TempDir dir;
    Recorder recorder;
    // The explicit length keeps the embedded zero byte. The four pairs come from the first line,
    // the lone '=', the '==' split at its first '=', and the bare '['.
    const std::string bytes("\x00\xff=\x01\n\n=\n==\r\r\n[", 14);
    ASSERT_EQ(recorder.SetFile(dir.write("g.ini", bytes)), 0);
    ASSERT_EQ(recorder.pairs.size(), 4u);
    EXPECT_EQ(recorder.pairs[0], std::make_pair(std::string("\x00\xff", 2), std::string("\x01")));
    EXPECT_EQ(recorder.pairs[3], std::make_pair(std::string("["), std::string("1")));
}

TEST(Cashreq, StartsWithTheNineteenDefaults) {
    // A fresh Cashreq already holds nineteen pairs before any file is read. They are compared as a
    // std::map, so order plays no part.
    const Cashreq settings;
    const std::map<std::string, std::string> expected = {
        {"PORT", "COM1"},
        {"SPEED", "115200"},
        {"PARITY", "0"},
        {"BYTE", "8"},
        {"STOP", "0"},
        {"TIMEOUT", "1000"},
        {"ADDR_IP", "127.0.0.1"},
        {"PORT_IP", "8000"},
        {"PPAD_IDLE_TO", "120000"},
        {"PPCHARSET", "CP1251"},
        {"OPCHARSET", "CP1251"},
        {"RC_CONVERT_FILE", "rc_conv.ini"},
        {"RC_RESOLVE_FILE", "rc_res.ini"},
        {"TMS_SCRIPT_FILE", "tms.ini"},
        {"TRACE_FILE", "trace.txt"},
        {"LOG_FOLDER_NAME", "Logs"},
        {"LOG_FOLDER_MODE", "770"},
        // "Нет кода ответа" in Windows-1251
        {"DEFAULT_RC_STRING", "\xcd\xe5\xf2\x20\xea\xee\xe4\xe0\x20\xee\xf2\xe2\xe5\xf2\xe0"},
        {"AUTH_CODE_FULL", "1"},
    };
    EXPECT_EQ(settings.Items(), expected);
}

TEST(Cashreq, FileValuesOverrideDefaultsWithCaseFreeKeys) {
    TempDir dir;
    Cashreq settings;
    // Blanks around '=' are kept, so "PORT = COM3" adds the key "PORT " and leaves the default
    // PORT alone. A value of 0 makes IsExist false, a ';' inside a value stays in it, and 0770
    // reads as decimal 770.
    ASSERT_EQ(settings.SetFile(dir.write("zudorur.ini",
                                         "speed=9600\n"
                                         "PORT = COM3\n"
                                         "OUTPUT_FILE=out=1.txt\n"
                                         "NODIALOGS\n"
                                         "USE_CALLBACK=0\n"
                                         "LOG_FOLDER_MODE=0770\n"
                                         "; PRINTERCHARSET=CP866\n"
                                         "CHEQ_FILE=cheq.txt ; receipts\n")),
              0);
    EXPECT_EQ(settings.GetLong("SPEED"), 9600);
    EXPECT_EQ(settings.GetLong("speed"), 9600);
    EXPECT_EQ(settings["PORT"], "COM1");
    EXPECT_EQ(settings["PORT "], " COM3");
    EXPECT_EQ(settings["OUTPUT_FILE"], "out=1.txt");
    EXPECT_TRUE(settings.IsExist("NODIALOGS"));
    EXPECT_EQ(settings["NODIALOGS"], "1");
    EXPECT_FALSE(settings.IsExist("USE_CALLBACK"));
    EXPECT_EQ(settings.GetInt("LOG_FOLDER_MODE"), 770);
    EXPECT_FALSE(settings.IsExist("PRINTERCHARSET"));
    EXPECT_EQ(settings["CHEQ_FILE"], "cheq.txt ; receipts");
}

TEST(Cashreq, LaterFilesAddAndWin) {
    TempDir dir;
    Cashreq settings;
    const std::string first = dir.write("a.ini", "PORT=COM2\nSPEED=9600\nPORT=COM4\n");
    ASSERT_EQ(settings.SetFile(first), 0);
    const auto once = settings.Items();
    // Reading the same file twice changes nothing, and within one file the later PORT line wins.
    ASSERT_EQ(settings.SetFile(first), 0);
    EXPECT_EQ(settings.Items(), once);
    EXPECT_EQ(settings["PORT"], "COM4");

    // A second file adds NEWKEY and overrides SPEED, while the keys it does not mention keep their
    // values.
    ASSERT_EQ(settings.SetFile(dir.write("b.ini", "SPEED=19200\nNEWKEY=x\n")), 0);
    EXPECT_EQ(settings["PORT"], "COM4");
    EXPECT_EQ(settings.GetInt("SPEED"), 19200);
    EXPECT_EQ(settings["NEWKEY"], "x");

    EXPECT_EQ(settings.SetFile(dir / "missing.ini"), -1);
    EXPECT_EQ(settings["PORT"], "COM4");
}

// A file kept by the process's cache of configuration files gives the same
// pairs at every read, without parsing it again; once it changes, the next
// read gives the new pairs, and the tables made before keep theirs.
TEST(Cashreq, AKeptFileReadAgainGivesItsPairsUntilItChanges) {
    TempDir dir;
    const std::string path = dir.write("zudorur.ini", "PORT=COM2\nspeed=9600\n");
    // Only a file whose stamps are settled is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100 * platform::FileSnapshots::kSettled / 2));
    Cashreq first, second;
    ASSERT_EQ(first.SetFile(path), 0);
    ASSERT_EQ(second.SetFile(path), 0);
    EXPECT_EQ(first.Items(), second.Items());
    EXPECT_EQ(second["SPEED"], "9600");
    // Writing through operator[] changes only second, so third, reading the kept file, still gets
    // COM2.
    second["PORT"] = "COM9";  // a table's own change stays its own
    Cashreq third;
    ASSERT_EQ(third.SetFile(path), 0);
    EXPECT_EQ(third["PORT"], "COM2");

    dir.write("zudorur.ini", "PORT=COM5\n");
    Cashreq changed;
    ASSERT_EQ(changed.SetFile(path), 0);
    EXPECT_EQ(changed["PORT"], "COM5");
    // The default SPEED shows that the new read took the rewritten file and not the pairs kept
    // from before.
    EXPECT_EQ(changed["SPEED"], "115200");
    EXPECT_EQ(first["PORT"], "COM2");
}

TEST(Cashreq, IntegerReadingOfValues) {
    struct Case { std::string value; int expected; };
    // Leading blanks and a sign are accepted, and parsing stops at the first non-digit. No leading
    // digit gives 0, and both getters clamp out-of-range numbers to INT_MIN or INT_MAX.
    const std::vector<Case> cases = {
        {"9600", 9600}, {"0770", 770}, {"  42", 42}, {"-5", -5}, {"+7", 7}, {"12abc", 12},
        {"abc", 0},     {"", 0},       {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
        {"300", 300},
    };
    for (const auto& c : cases) {
        Cashreq settings;
        settings["VALUE"] = c.value;
        EXPECT_EQ(settings.GetInt("VALUE"), c.expected) << c.value;
        EXPECT_EQ(settings.GetLong("value"), c.expected) << c.value;
    }
    Cashreq settings;
    // GetChar keeps the low byte: 258 is 0x102 and gives 2, and -1 gives 0xFF.
    settings["PARITY"] = "258";
    EXPECT_EQ(settings.GetChar("PARITY"), 2);
    settings["BYTE"] = "-1";
    EXPECT_EQ(static_cast<unsigned char>(settings.GetChar("BYTE")), 0xFF);
}

TEST(Cashreq, GettersInsertAbsentKeysWhichThenCountAsOn) {
    using Getter = void (*)(Cashreq&, const std::string&);
    // Each getter runs on an absent key. Afterwards the upper-cased key exists with an empty
    // value, and IsExist reports it as on.
    const std::vector<std::pair<const char*, Getter>> getters = {
        {"operator[]", [](Cashreq& s, const std::string& k) { s[k]; }},
        {"GetInt", [](Cashreq& s, const std::string& k) { EXPECT_EQ(s.GetInt(k), 0); }},
        {"GetLong", [](Cashreq& s, const std::string& k) { EXPECT_EQ(s.GetLong(k), 0); }},
        {"GetChar", [](Cashreq& s, const std::string& k) { EXPECT_EQ(s.GetChar(k), 0); }},
    };
    for (const auto& [name, get] : getters) {
        Cashreq settings;
        EXPECT_FALSE(settings.IsExist("NSIZE")) << name;
        get(settings, "nsize");
        EXPECT_TRUE(settings.IsExist("NSIZE")) << name;
        EXPECT_EQ(settings.Items().at("NSIZE"), "") << name;
    }
}

TEST(Cashreq, IsExistAndDeleteTakeTheKeyAsPassed) {
    Cashreq settings;
    // MakePair upper-cases the key, but IsExist and Delete use the key exactly as passed, so the
    // lower-case Delete misses it.
    settings.MakePair("usejl", "1");
    EXPECT_TRUE(settings.IsExist("USEJL"));
    EXPECT_FALSE(settings.IsExist("usejl"));
    settings.Delete("usejl");
    EXPECT_TRUE(settings.IsExist("USEJL"));
    settings.Delete("USEJL");
    EXPECT_FALSE(settings.IsExist("USEJL"));
    settings.Delete("USEJL");   // absent: nothing happens

    struct Case { std::string value; bool on; };
    // Only a value of exactly "0" counts as off. Empty, "00", " 0" and any other text count as on.
    for (const auto& c : std::vector<Case>{{"0", false}, {"", true}, {"1", true}, {"00", true}, {" 0", true}, {"no", true}}) {
        settings["FLAG"] = c.value;
        EXPECT_EQ(settings.IsExist("FLAG"), c.on) << "[" << c.value << "]";
    }
}

}  // namespace
