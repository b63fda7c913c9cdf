/*
 * Checks the ri text helpers against fixed expected strings: printf-style Format with no length
 * cap, the TestString length probe, Sleep across a signal, TimeFormat layouts for a fixed std::tm
 * and for the live clock, Exception's message and code, Assert, and the capped WriteHex. Only the
 * sleep test touches process-wide state, the SIGALRM handler and the real-time timer, and it
 * restores both before its check.
 */
#include "ri/Exception.h"
#include "ri/Format.h"
#include "ri/TimeFormat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/time.h>

using namespace std::string_literals;
namespace TF = ri::TimeFormat;

TEST(Format, FormatsWithoutLengthLimit) {
    // %05.1f pads to a width of five with zeros; the exact tie 2.25 rounds to even, giving 002.2.
    EXPECT_EQ(ri::Format("%s=%d;%05.1f;%c", "x", -3, 2.25, 'q'), "x=-3;002.2;q");
    EXPECT_EQ(ri::Format("%s", ""), "");
    const std::string big(100000, 'z');
    EXPECT_EQ(ri::Format("<%s>", big.c_str()), "<" + big + ">");
    // The s suffix keeps the NUL in the expected value, so Format must size its result by the
    // formatted count, not by strlen.
    EXPECT_EQ(ri::Format("%c", 0), "\0"s);
}

TEST(Format, TestStringMeasuresShortTexts) {
    const std::string shortText(499, 'a');
    const std::string longText(500, 'a');
    // Null, empty and 500 or more characters all give 0, while 499 is still counted, so 0 alone
    // cannot tell empty from too long.
    EXPECT_EQ(ri::Test::TestString(nullptr), 0);
    EXPECT_EQ(ri::Test::TestString(""), 0);
    EXPECT_EQ(ri::Test::TestString("abc"), 3);
    EXPECT_EQ(ri::Test::TestString(shortText.c_str()), 499);
    EXPECT_EQ(ri::Test::TestString(longText.c_str()), 0);
}

namespace {
void Ignore(int) {}
}  // namespace

TEST(Format, SleepResumesAfterSignal) {
    ri::Sleep(0);
    ri::Sleep(-5);

    struct sigaction action {}, old {};
    action.sa_handler = Ignore;  // no SA_RESTART: the sleep really is interrupted
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &action, &old), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 5000;
    // it_interval stays zero, so SIGALRM fires once, 5 ms into the 60 ms sleep below.
    setitimer(ITIMER_REAL, &timer, nullptr);

    const auto start = std::chrono::steady_clock::now();
    // The handler interrupts the wait, and the check passes only if Sleep goes on for the rest of
    // the 60 ms.
    ri::Sleep(60);
    const auto slept = std::chrono::steady_clock::now() - start;

    // The timer is disarmed and the old handler restored before checking, so a failed check leaves
    // no signal behind.
    timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GE(slept, std::chrono::milliseconds(60));
}

namespace {
// 5 March 2024, 14:07:09 local time.
std::tm Moment() {
    // tm_year counts from 1900 and tm_mon from zero, so 2 is March.
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    return t;
}
}  // namespace

TEST(TimeFormat, LayoutsOfAFixedMoment) {
    // Per the rows: a time separator of 0 or -1 runs the time digits together, a date separator of
    // '_' also joins date and time, TT_DAY_SECONDS gives 14*3600+7*60+9 = 50829, and TT_EPOCH_MS
    // prints the millisecond argument unchanged.
    const struct {
        TF::TimeType type;
        char date;
        bool withTime;
        int time;
        std::string expected;
    } cases[] = {
        {TF::TT_DDMMYYYY, '/', true, ':', "05/03/2024 14:07:09"},
        {TF::TT_DDMMYYYY, '_', true, 0, "05_03_2024_140709"},
        {TF::TT_DDMMYY, '/', true, ':', "05/03/24 14:07:09"},
        {TF::TT_DDMMYY, '.', false, ':', "05.03.24"},
        {TF::TT_MMDDYY, '-', false, 0, "03-05-24"},
        {TF::TT_MMDDYYYY, '-', true, -1, "03-05-2024 140709"},
        {TF::TT_YYYYMMDD, '-', true, '.', "2024-03-05 14.07.09"},
        {TF::TT_YYMMDD, '.', false, 0, "24.03.05"},
        {TF::TT_NONE, '/', true, ':', "14:07:09"},
        {TF::TT_NONE, '_', true, 0, "140709"},
        {TF::TT_NONE, '/', false, ':', ""},
        {TF::TT_DAY_SECONDS, '/', true, ':', "50829"},
        {TF::TT_EPOCH_MS, '/', true, ':', "1709647629123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TF::Get(Moment(), 1709647629123LL, c.type, c.date, c.withTime, c.time), c.expected)
            << "type " << c.type;
}

// Two-digit years are the year modulo 100: 1999 gives 99 and 2100 gives 00.
TEST(TimeFormat, TwoDigitYearOfAnotherCentury) {
    std::tm t = Moment();
    t.tm_year = 1999 - 1900;
    EXPECT_EQ(TF::Get(t, 0, TF::TT_YYMMDD, '/', false, 0), "99/03/05");
    t.tm_year = 2100 - 1900;
    EXPECT_EQ(TF::Get(t, 0, TF::TT_DDMMYY, '/', false, 0), "05/03/00");
}

namespace {
// Every digit shown as "d".
std::string Shape(std::string text) {
    for (char& c : text)
        if (c >= '0' && c <= '9')
            c = 'd';
    return text;
}
}  // namespace

TEST(TimeFormat, ClockStampsHaveTheirShape) {
    EXPECT_EQ(Shape(TF::Get(TF::TT_DDMMYY, '/', true, ':')), "dd/dd/dd dd:dd:dd");
    EXPECT_EQ(Shape(TF::Get(TF::TT_YYMMDD, '_', true, 0)), "dd_dd_dd_dddddd");

    const long seconds = std::stol(TF::Get(TF::TT_DAY_SECONDS, '/', true, ':'));
    EXPECT_GE(seconds, 0);
    // Any value from 0 through 86400 passes.
    EXPECT_LT(seconds, 86400 + 1);

    const long long before = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // Bracketing the stamp by two system_clock readings shows it is the current time in
    // milliseconds; the separators and the time flag play no part in this layout.
    const long long stamp = std::stoll(TF::Get(TF::TT_EPOCH_MS, 0, false, 0));
    const long long after = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST(Exception, CarriesFormattedMessageAndCode) {
    try {
        throw ri::Exception("Port %d: %s", 3, "busy");
    } catch (const ri::Exception& e) {
        EXPECT_EQ(e.What(), "Port 3: busy");
        EXPECT_STREQ(e.what(), "Port 3: busy");
        EXPECT_EQ(e.Error(), 0);
    }
    try {
        throw ri::Exception(-2, "Ping fail %s", "now");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Ping fail now");
        // Catching as std::runtime_error shows the base class; the reference dynamic_cast would
        // throw std::bad_cast if e were not an ri::Exception.
        EXPECT_EQ(dynamic_cast<const ri::Exception&>(e).Error(), -2);
    }
    const std::string big(5000, 'm');
    EXPECT_EQ(ri::Exception("%s", big.c_str()).What(), big);
}

TEST(Exception, AssertRaisesOnlyOnFailure) {
    // A false condition passes quietly; only a true first argument throws, and the exception
    // carries the third argument as Error().
    EXPECT_NO_THROW(ri::Test::Assert(false, "m", 5));
    try {
        ri::Test::Assert(true, "send failed %d", 5);
        FAIL() << "no exception";
    } catch (const ri::Exception& e) {
        EXPECT_EQ(e.What(), "send failed %d");  // the message is taken as it stands
        EXPECT_EQ(e.Error(), 5);
    }
}

TEST(Exception, WriteHexOfUpTo1024Bytes) {
    const unsigned char bytes[] = {0x01, 0xAB, 0x00, 0xFF};
    // Each overload writes two upper-case hex digits per byte, zero bytes included; a null pointer
    // or a zero length gives an empty string.
    EXPECT_EQ(ri::Log::WriteHex(bytes, 4), "01AB00FF");
    EXPECT_EQ(ri::Log::WriteHex(reinterpret_cast<const char*>(bytes), 2), "01AB");
    EXPECT_EQ(ri::Log::WriteHex("\x01\xab"s), "01AB");
    EXPECT_EQ(ri::Log::WriteHex(""s), "");
    EXPECT_EQ(ri::Log::WriteHex(bytes, 0), "");
    EXPECT_EQ(ri::Log::WriteHex(static_cast<const char*>(nullptr), 3), "");
    const std::string most(1024, '\x11');
    const std::string over(1025, '\x11');
    EXPECT_EQ(ri::Log::WriteHex(most), std::string(2048, '1'));
    // 1024 bytes give 2048 digits; 1025 bytes give nothing rather than a cut-short string.
    EXPECT_EQ(ri::Log::WriteHex(over), "");
    EXPECT_EQ(ri::Log::WriteHex(over.data(), 1025), "");
}
