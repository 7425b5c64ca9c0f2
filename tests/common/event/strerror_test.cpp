// Every result code has its own name; anything else is named unknown.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "halv_types.h"

namespace {

struct Row {
    int32_t code;
    const char* name;
};

// The expected names are written out here and not taken from the library. A new result code needs
// a row of its own, as a code without one goes unchecked by both tests.
const Row kRows[] = {
    {HALV_OK, "success"},
    {HALV_ERR_FAILURE, "failure"},
    {HALV_ERR_INVALID_PARAM, "invalid parameter"},
    {HALV_ERR_NULL_POINTER, "null pointer"},
    {HALV_ERR_WRONG_STATE, "wrong state"},
    {HALV_ERR_TIMEOUT, "timed out"},
    {HALV_ERR_NO_ROOM, "no room"},
    {HALV_ERR_SUSPICIOUS, "suspicious input"},
    {HALV_ERR_BUSY, "busy"},
    {HALV_ERR_SEVERE, "severe error"},
    // Codes between and beside the listed ones, and far off.
    {-505, "unknown result code"},
    {-512, "unknown result code"},
    {-499, "unknown result code"},
    {1, "unknown result code"},
    {INT32_MIN, "unknown result code"},
    {INT32_MAX, "unknown result code"},
};

TEST(ResultCodeNames, EachCodeHasItsName) {
    for (const Row& row : kRows) EXPECT_STREQ(halv_strerror(row.code), row.name) << row.code;
}

TEST(ResultCodeNames, NoTwoCodesShareAName) {
    std::set<std::string> names;
    size_t listed = 0;
    for (const Row& row : kRows) {
        // The unknown rows share one name on purpose, so they are left out of the count. A set
        // drops duplicates: if two of the ten listed codes had the same name, it would hold nine
        // entries against a count of ten.
        if (std::string(row.name) == "unknown result code") continue;
        ++listed;
        names.insert(halv_strerror(row.code));
    }
    EXPECT_EQ(names.size(), listed);
}

}  // namespace
