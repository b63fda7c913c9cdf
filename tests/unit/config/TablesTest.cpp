/*
 * Checks the tables filled from numbered INI files: Operations, RcConv, RcResult and OpsTIDConv.
 * Each one is filled by SetFile from a file written into a TempDir and then queried by number or
 * id. Absent entries fall back to "NONE" and "-1" for operations, to the code itself for RcConv
 * and to the set default for RcResult.
 */
#include "config/Settings.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {

TEST(Operations, SplitsEachLineIntoTypeIndexAndName) {
    TempDir dir;
    Operations ops;
    // Keys are read as decimal numbers, so 0012 and 12 are the same entry and the later 12 line
    // wins. An empty key becomes 0. The ten-digit key, the negative key, the key with a blank and
    // the key of letters are all dropped, which leaves ten entries.
    ASSERT_EQ(ops.SetFile(dir.write("ops.ini",
                                    "1=01,1,Payment\n"
                                    "2=02,2,Cancel\n"
                                    "5=02,3\n"
                                    "6=abc\n"
                                    "7=01,2,Return, partial\n"
                                    "8= 03 , 4 , Spaced \n"
                                    "9=,,\n"
                                    "10=04,5,\xce\xef\xeb\xe0\xf2\xe0\n"   // name bytes pass unchanged
                                    "0012=x,y,z\n"
                                    "12=p,q,r\n"
                                    "=00,0,Zero\n"
                                    "1234567890=01,1,TooLong\n"
                                    "-3=01,1,Negative\n"
                                    "1 3=01,1,Blank\n"
                                    "abc=01,1,Letters\n")),
              0);

    // A value splits at its first two commas. A missing name gives "NONE", a value with no comma
    // gives three empty fields, and later commas stay in the name. Blanks stay too, except at the
    // very end of the line.
    struct Case { int number; bool exists; std::string type, owInd, name; };
    const std::vector<Case> cases = {
        {1, true, "01", "1", "Payment"},
        {2, true, "02", "2", "Cancel"},
        {5, true, "02", "3", "NONE"},
        {6, true, "", "", ""},
        {7, true, "01", "2", "Return, partial"},
        {8, true, " 03 ", " 4 ", " Spaced"},
        {9, true, "", "", ""},
        {10, true, "04", "5", "\xce\xef\xeb\xe0\xf2\xe0"},
        {12, true, "p", "q", "r"},
        {0, true, "00", "0", "Zero"},
        {3, false, "-1", "-1", "NONE"},
        {1234567890, false, "-1", "-1", "NONE"},
        {-3, false, "-1", "-1", "NONE"},
        {13, false, "-1", "-1", "NONE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ops.IsExist(c.number), c.exists) << c.number;
        EXPECT_EQ(ops.GetType(c.number), c.type) << c.number;
        EXPECT_EQ(ops.GetOwInd(c.number), c.owInd) << c.number;
        EXPECT_EQ(ops.GetName(c.number), c.name) << c.number;
    }
    EXPECT_EQ(ops.Items().size(), 10u);
}

TEST(Operations, NameByIndexTakesTheLowestNumber) {
    TempDir dir;
    Operations ops;
    // Index 1 belongs to entries 9 and 3, and the lowest number, 3, answers whatever the file
    // order.
    ASSERT_EQ(ops.SetFile(dir.write("ops.ini", "9=01,1,Late\n3=01,1,Early\n4=02,04,Padded\n")), 0);
    EXPECT_EQ(ops.GetNameByInd("1"), "Early");
    EXPECT_EQ(ops.GetNameByInd("04"), "Padded");
    EXPECT_EQ(ops.GetNameByInd("4"), "NONE");   // compared byte for byte
    EXPECT_EQ(ops.GetNameByInd(""), "NONE");
}

TEST(Operations, MissingFileLeavesAnEmptyTable) {
    TempDir dir;
    Operations ops;
    EXPECT_EQ(ops.SetFile(dir / "ops.ini"), -1);
    EXPECT_FALSE(ops.IsExist(1));
    EXPECT_EQ(ops.GetName(1), "NONE");
}

TEST(RcConv, MapsCodesAndPassesOthersThrough) {
    TempDir dir;
    RcConv conv;
    // 005 is code 5 and the later 12 wins. An empty value maps to 0, while a value of letters or a
    // ten-digit value leaves the code passing through.
    ASSERT_EQ(conv.SetFile(dir.write("rc_conv.ini",
                                     "1=0\n"
                                     "005=abc\n"
                                     "12=34\n"
                                     "12=56\n"
                                     "7=0007\n"
                                     "8=\n"
                                     "x=9\n"
                                     "9=1234567890\n")),
              0);
    struct Case { int code, reported; };
    // Codes with no entry, such as 999 and -1, come back unchanged.
    for (const auto& c : std::vector<Case>{{1, 0}, {5, 5}, {12, 56}, {7, 7}, {8, 0}, {9, 9}, {999, 999}, {-1, -1}})
        EXPECT_EQ(conv[c.code], c.reported) << c.code;

    RcConv empty;
    EXPECT_EQ(empty.SetFile(dir / "missing.ini"), -1);
    EXPECT_EQ(empty[42], 42);
}

TEST(RcResult, DescribesCodesWithTheDefaultForTheRest) {
    TempDir dir;
    RcResult result;
    result.SetDefault("no description");
    // A description is everything after the first '='. An empty one still counts as present, and a
    // key of letters is ignored.
    ASSERT_EQ(result.SetFile(dir.write("rc_res.ini",
                                       "0=Approved\n"
                                       "001=Call issuer = now\n"
                                       "2=\n"
                                       "x=ignored\n")),
              0);
    struct Case { int code; std::string text; };
    for (const auto& c : std::vector<Case>{{0, "Approved"}, {1, "Call issuer = now"}, {2, ""}, {3, "no description"}})
        EXPECT_EQ(result.Get(c.code), c.text) << c.code;
    EXPECT_TRUE(result.IsExist(2));
    EXPECT_FALSE(result.IsExist(3));

    RcResult missing;
    missing.SetDefault("default");
    // The default set before reading survives the failed read.
    EXPECT_EQ(missing.SetFile(dir / "missing.ini"), -1);
    EXPECT_EQ(missing.Get(0), "default");
    EXPECT_EQ(missing.GetDefault(), "default");
}

TEST(OpsTIDConv, MatchesTerminalIdsInAnyCase) {
    TempDir dir;
    OpsTIDConv conv;
    // Ids match in any case while values keep theirs. The bare word becomes an entry, and
    // operator[] on an unknown id inserts it.
    ASSERT_EQ(conv.SetFile(dir.write("tid.ini", "ab123=ops_ab.ini\nCD456=Xy789\nbare\n")), 0);
    EXPECT_TRUE(conv.IsExist("AB123"));
    EXPECT_TRUE(conv.IsExist("ab123"));
    EXPECT_EQ(conv["Ab123"], "ops_ab.ini");
    EXPECT_EQ(conv["cd456"], "Xy789");           // values as written
    EXPECT_TRUE(conv.IsExist("BARE"));
    EXPECT_FALSE(conv.IsExist("ZZ"));
    EXPECT_EQ(conv["zz"], "");                   // inserts
    EXPECT_TRUE(conv.IsExist("ZZ"));
}

}  // namespace
