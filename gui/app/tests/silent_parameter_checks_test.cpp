/*
 * Checks that a bounded print given a null buffer or a null format returns -1 while a
 * CSilentParameterChecks guard is installed, and that the guard reports whether it is installed.
 */
#include "gui/app/silent_parameter_checks.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include "engine/runtime/bounded_printf.h"

namespace {

int PrintWithArgs(char* buffer, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = VsnprintfA(buffer, capacity, format, args);
    va_end(args);
    return result;
}

}  // namespace

TEST(SilentParameterChecks, BadArgumentsFailWithTheirResultWhileInstalled)
{
    CSilentParameterChecks guard(true);
    EXPECT_TRUE(guard.isInstalled());
    // The run time's checks answer the error result; the process goes on.
    EXPECT_EQ(PrintWithArgs(nullptr, 8, "%d", 1), -1);
    char buffer[4];
    EXPECT_EQ(PrintWithArgs(buffer, sizeof buffer, nullptr), -1);
    guard.release();
    EXPECT_FALSE(guard.isInstalled());
    // Releasing twice is allowed: the second call leaves the guard not installed.
    guard.release();
    EXPECT_FALSE(guard.isInstalled());

    const CSilentParameterChecks idle(false);
    EXPECT_FALSE(idle.isInstalled());
}
