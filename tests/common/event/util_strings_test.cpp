// Bounded strings and command arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "halv_util.h"

namespace {

// The size is what the function is told, not the 16 bytes the buffer really has, so a case can
// claim less room without an overrun.
struct CopyCase {
    const char* initial;
    size_t size;
    const char* source;
    int result;
    const char* after;
};

// The results are errno values: 34 is ERANGE, 22 is EINVAL. "abcd" needs 5 bytes with its
// terminator, so size 5 passes and 4 fails. With size 0 not even a terminator may be written, and
// "prior" stays.
TEST(BoundedStrings, CopyEmptiesTheDestinationOnFailure) {
    const CopyCase cases[] = {
        {"prior", 5, "abcd", 0, "abcd"},
        {"prior", 4, "abcd", 34, ""},
        {"prior", 8, "", 0, ""},
        {"prior", 8, nullptr, 22, ""},
        {"prior", 0, "abcd", 34, "prior"},
    };
    for (const CopyCase& c : cases) {
        char buffer[16];
        strcpy(buffer, c.initial);
        EXPECT_EQ(c.result, strcpy_s(buffer, c.size, c.source)) << c.size << " " << (c.source ? c.source : "NULL");
        EXPECT_STREQ(c.after, buffer);
    }
    EXPECT_EQ(22, strcpy_s(nullptr, 4, "a"));
}

TEST(BoundedStrings, AFailedAppendLeavesAnEmptyTerminatedDestination) {
    const CopyCase cases[] = {
        {"ab", 5, "cd", 0, "abcd"},
        {"ab", 4, "cd", 34, ""},
        {"ab", 8, "", 0, "ab"},
        {"ab", 8, nullptr, 22, ""},
        {"ab", 0, "cd", 34, "ab"},
    };
    for (const CopyCase& c : cases) {
        char buffer[16];
        // The bytes behind the initial text are not zero, so an append that forgot its terminator
        // would show up as trailing Z characters.
        memset(buffer, 'Z', sizeof buffer);
        strcpy(buffer, c.initial);
        EXPECT_EQ(c.result, strcat_s(buffer, c.size, c.source)) << c.size;
        EXPECT_STREQ(c.after, buffer);
    }
    // A destination without a terminator inside its size is refused, and ends terminated.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(34, strcat_s(unterminated, sizeof unterminated, "x"));
    EXPECT_EQ('\0', unterminated[0]);
    EXPECT_EQ(22, strcat_s(nullptr, 4, "a"));
}

TEST(BoundedStrings, WidenNarrowAndLowerCase) {
    wchar_t wide[4];
    // Four places hold three characters and the terminator, so the z is cut off without an error.
    strwiden_s(wide, 4, "ab\xe9z");
    EXPECT_EQ(L'a', wide[0]);
    EXPECT_EQ(L'b', wide[1]);
    // The byte must widen as unsigned. Sign extension of a signed char would turn 0xe9 into a
    // negative value.
    EXPECT_EQ(static_cast<wchar_t>(0xe9), wide[2]);
    EXPECT_EQ(L'\0', wide[3]);
    char narrow[3];
    strnarrow_s(narrow, 3, L"xyz");
    EXPECT_STREQ("xy", narrow);
    char text[] = "MiXeD 42";
    EXPECT_STREQ("mixed 42", strlwr_s(text));
}

TEST(CommandArguments, FindsTheFirstArgumentWithThePrefix) {
    char a0[] = "prog", a1[] = "-v", a2[] = "--log=/tmp/x", a3[] = "--log=/tmp/y";
    char* argv[] = {a0, a1, a2, a3};
    EXPECT_STREQ("/tmp/x", halv_util_get_command_arg(4, argv, "--log="));
    // The result points into argv itself, just behind the 6 characters of the prefix, and is not a
    // copy.
    EXPECT_EQ(a2 + 6, halv_util_get_command_arg(4, argv, "--log="));
    EXPECT_EQ(nullptr, halv_util_get_command_arg(4, argv, "--none="));
    // The count bounds the search: with 2 only "prog" and "-v" are looked at.
    EXPECT_EQ(nullptr, halv_util_get_command_arg(2, argv, "--log="));
}

TEST(Paths, TrailingSeparator) {
    char fits[8] = "/a/b/";
    EXPECT_EQ(0, halv_util_ensure_trailing_sep(fits, sizeof fits));
    EXPECT_STREQ("/a/b/", fits);
    char exact[5] = "/a/b";
    // "/a/b" and its terminator fill all 5 bytes, and the separator would need a sixth. On failure
    // the text stays as it was.
    EXPECT_EQ(-500, halv_util_ensure_trailing_sep(exact, sizeof exact));
    EXPECT_STREQ("/a/b", exact);
    char room[6] = "/a/b";
    EXPECT_EQ(0, halv_util_ensure_trailing_sep(room, sizeof room));
    EXPECT_STREQ("/a/b/", room);
    EXPECT_EQ(0, halv_util_ensure_trailing_sep(nullptr, 4));
}

}  // namespace
