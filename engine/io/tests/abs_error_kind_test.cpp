/*
 * Checks a table that sorts Win32 error numbers into kinds by asking about kinds 0 to 8 for each
 * listed error: error 2 must answer true for kind 1 and false for the other eight.
 */
#include "engine/io/abs_error_kind.h"

#include <gtest/gtest.h>

namespace {

TEST(Win32ErrorKind, ClassesOfErrors)
{
    struct Case {
        uint32_t error;
        uint32_t kind;
    } members[] = {
        {0, 0}, {2, 1},  {3, 1},    {55, 1},   {80, 2},   {183, 2}, {8, 3},
        {5, 4}, {86, 4}, {1219, 4}, {1326, 4}, {2202, 4}, {112, 5}, {109, 7},
    };
    for (const Case& c : members) {
        for (uint32_t kind = 0; kind <= 8; ++kind) {
            EXPECT_EQ(IsWin32ErrorOfKind(c.error, kind), kind == c.kind) << c.error << " kind " << kind;
        }
    }
    // Other errors belong to no kind; no error belongs to kind 6.
    for (uint32_t error : {1u, 6u, 14u, 87u, 123u, 145u, 0xFFFFFFFFu}) {
        for (uint32_t kind = 0; kind <= 8; ++kind) EXPECT_FALSE(IsWin32ErrorOfKind(error, kind)) << error;
    }
}

}  // namespace
