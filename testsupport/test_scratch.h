// Every test of a test binary gets a scratch folder of its own: before the
// test starts, TEST_TMPDIR names a fresh folder below the binary's
// (<build>/test-tmp/<binary>/test-XXXXXX), which everything the test writes
// below TEST_TMPDIR (ScratchRoot(), ScratchDir, its own paths) lands in.
// The folder is removed with everything in it when the test passed (or was
// skipped), and kept, its path printed, when it failed; a folder that cannot
// be made fails the test. Fixtures a suite makes before its first test, and
// those the build's binaries share (made_once.h, by the binary's folder in
// QM_BINARY_TMPDIR), stay where they were.
#pragma once

namespace testing {
class TestEventListener;
}

namespace testsupport {

// The listener (installed with the leftover guard, testsupport/leftover_guard.cpp).
testing::TestEventListener* MakeTestScratchListener();

}  // namespace testsupport
