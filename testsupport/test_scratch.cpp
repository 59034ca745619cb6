#include "testsupport/test_scratch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport/scratch_dir.h"

namespace testsupport {
namespace {

class TestScratch : public testing::EmptyTestEventListener {
public:
    TestScratch()
    {
        const char* tmp = getenv("TEST_TMPDIR");
        if (tmp == nullptr || tmp[0] != '/') return;
        // A binary run again by its own test (a child with --gtest_filter)
        // inherits the parent's per-test folder and nests below it.
        m_base = tmp;
        if (getenv("QM_BINARY_TMPDIR") == nullptr) setenv("QM_BINARY_TMPDIR", tmp, 1);
    }

    void OnTestStart(const testing::TestInfo&) override
    {
        if (m_base.empty()) return;
        m_folder = MakeScratchFolder("test");
        if (m_folder.empty()) {
            ADD_FAILURE() << "no scratch folder for the test could be made below " << m_base;
            return;
        }
        setenv("TEST_TMPDIR", m_folder.c_str(), 1);
    }

    void OnTestEnd(const testing::TestInfo& info) override
    {
        if (m_base.empty()) return;
        setenv("TEST_TMPDIR", m_base.c_str(), 1);
        if (m_folder.empty()) return;
        if (info.result() != nullptr && info.result()->Failed()) {
            std::fprintf(stderr, "scratch of %s.%s kept in %s\n", info.test_suite_name(), info.name(),
                         m_folder.c_str());
        } else {
            RemoveScratchTree(m_folder);
        }
        m_folder.clear();
    }

private:
    std::string m_base;    // the binary's folder, "" without ctest's TEST_TMPDIR
    std::string m_folder;  // the running test's
};

}  // namespace

testing::TestEventListener* MakeTestScratchListener() { return new TestScratch; }

}  // namespace testsupport
