// Whether the GUI tests have a real X server, for the suites whose names end
// in Xvfb (focus, pop-ups, clicks), which ctest runs with the xcb platform and
// scripts/test under xvfb-run.
#pragma once

#include <gtest/gtest.h>

namespace qm_testing {

// DISPLAY names a server whose socket exists (a local display ":N") or any
// other display name.
bool XServerReachable();

// Called by main when xcb was asked for but no server is there; the process
// then runs on the offscreen platform.
void NoteMissingXServer();

// Null when the process runs on the xcb platform with a server; otherwise
// the reason, after recording a failure when CI is set (there scripts/test
// provides the server, so its absence is a fault).
const char* MissingXServer();

}  // namespace qm_testing

// First statement of an Xvfb test: skips it (fails it under CI) without a
// real X server.
#define QM_REQUIRE_X_SERVER()                                                              \
    do {                                                                                   \
        if (const char* qmReason = qm_testing::MissingXServer()) GTEST_SKIP() << qmReason; \
    } while (false)
