/*
 * Loads the test library named by ANSWER_LIBRARY, which exports answer_value and answer_twice, and
 * checks lookup by name, load failures and moving ownership between objects.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

using platform::DynamicLibrary;

namespace {

TEST(DynamicLibrary, LoadsALibraryAndFindsItsFunctions) {
    DynamicLibrary library(ANSWER_LIBRARY);
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    // Get returns the symbol as the function type asked for; 42 is expected from answer_value
    // directly and from answer_twice doubling 21.
    const auto value = library.Get<int (*)()>("answer_value");
    const auto twice = library.Get<int (*)(int)>("answer_twice");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(value(), 42);
    EXPECT_EQ(twice(21), 42);

    // A missing name yields null, and Error names the symbol asked for.
    EXPECT_EQ(library.Symbol("no_such_function"), nullptr);
    EXPECT_NE(library.Error().find("no_such_function"), std::string::npos);
}

TEST(DynamicLibrary, ReportsLoadFailures) {
    // An empty path, a missing absolute path and a bare name that is not found must each fail and
    // leave error text.
    for (const std::string path : {"", "/nonexistent/libnothing.so", "libnothing-orvan.so"}) {
        DynamicLibrary library;
        EXPECT_FALSE(library.Open(path)) << path;
        EXPECT_FALSE(library.IsOpen());
        EXPECT_FALSE(library.Error().empty()) << path;
        EXPECT_EQ(library.Symbol("answer_value"), nullptr);
    }
}

TEST(DynamicLibrary, OwnershipMovesAndCloseForgetsTheLibrary) {
    DynamicLibrary first(ANSWER_LIBRARY);
    ASSERT_TRUE(first.IsOpen());
    DynamicLibrary second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    ASSERT_TRUE(second.IsOpen());
    EXPECT_NE(second.Symbol("answer_value"), nullptr);

    DynamicLibrary third;
    third = std::move(second);
    EXPECT_NE(third.Symbol("answer_value"), nullptr);
    // After Close, lookups give null, and the same object can open again.
    third.Close();
    EXPECT_FALSE(third.IsOpen());
    EXPECT_EQ(third.Symbol("answer_value"), nullptr);
    EXPECT_FALSE(third.Open("/nonexistent/lib.so"));
    EXPECT_TRUE(third.Open(ANSWER_LIBRARY));
}

}  // namespace
