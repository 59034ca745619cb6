// Each test's scratch folder (testsupport/test_scratch.h): what a test
// writes below TEST_TMPDIR goes when it passes and stays when it fails, and
// a folder that cannot be made fails the test. The binary runs a probe test
// of its own as a child, below a scratch root of this test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/run_program.h"
#include "testsupport/scratch_dir.h"

namespace {

const char kProbeVariable[] = "QM_TEST_SCRATCH_PROBE";

// Run only as the child: writes a file below its TEST_TMPDIR, prints that
// folder, and fails when told to.
TEST(TestScratchProbe, WritesBelowItsScratch)
{
    const char* probe = std::getenv(kProbeVariable);
    if (probe == nullptr) GTEST_SKIP() << "run by TestScratch as a child";
    const std::string folder = std::getenv("TEST_TMPDIR");
    std::ofstream(folder + "/mark") << "written";
    std::printf("scratch=%s\n", folder.c_str());
    if (std::string(probe) == "fail") ADD_FAILURE() << "failing on purpose";
}

TEST(TestScratch, RemovedWhenTheTestPassesKeptWhenItFailsAndAFolderThatCannotBeMadeFails)
{
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    testsupport::ScratchDir scratch("test-scratch");
    std::ofstream(scratch.File("afile")) << "not a folder";
    const struct {
        const char* probe;
        std::string root;
        bool passes;
        bool kept;
    } cases[] = {
        {"pass", scratch.File("root"), true, false},
        {"fail", scratch.File("root"), false, true},
        {"pass", scratch.File("afile/below"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.probe) + " below " + c.root);
        testsupport::ChildProgram child;
        testsupport::ChildProgram::Options options;
        options.environment = {{kProbeVariable, c.probe}, {"TEST_TMPDIR", c.root}, {"QM_BINARY_TMPDIR", std::nullopt}};
        ASSERT_TRUE(child.Start(exe.string(), {"--gtest_filter=TestScratchProbe.*"}, options));
        ASSERT_TRUE(child.Wait());
        EXPECT_EQ(child.ExitCode() == 0, c.passes) << child.Out();
        const std::string out = child.Out();
        const size_t at = out.find("scratch=");
        if (c.root == scratch.File("afile/below")) {
            EXPECT_FALSE(std::filesystem::exists(c.root));
            continue;
        }
        ASSERT_NE(at, std::string::npos) << out;
        const std::string folder = out.substr(at + 8, out.find('\n', at) - at - 8);
        EXPECT_EQ(folder.rfind(c.root + "/test-", 0), 0u) << folder << ": a folder of its own below the root";
        EXPECT_EQ(std::filesystem::exists(folder + "/mark"), c.kept) << folder;
    }
}

}  // namespace
