// Every page a converter test produces is read back with a strict UTF-8
// decoder when the test ends: the pages declare UTF-8, so a byte of another
// encoding that reaches one (a slide's 8-bit text, say) fails the test that
// made it. The pages are found in the test's scratch folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "viewer/converters/tests/converter_test_support.h"

using namespace converter_test;

namespace {

bool IsPage(const std::filesystem::path& path)
{
    const std::string extension = path.extension().string();
    return extension == ".html" || extension == ".htm";
}

class PagesAreUtf8 final : public ::testing::EmptyTestEventListener {
public:
    // Runs before the result is printed, while the test's results are still
    // its own, so a failure here is the test's.
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const char* root = std::getenv("TEST_TMPDIR");
        const std::filesystem::path base = root && *root ? root : "/tmp";
        std::string prefix = std::string(test.test_suite_name()) + "." + test.name() + ".";
        for (char& c : prefix)
            if (c == '/') c = '_';
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
            if (entry.path().filename().string().rfind(prefix, 0) != 0 || !entry.is_directory(error)) continue;
            for (const auto& file : std::filesystem::recursive_directory_iterator(entry.path(), error)) {
                if (!file.is_regular_file(error) || file.is_symlink(error) || !IsPage(file.path())) continue;
                size_t at = 0;
                if (!IsStrictUtf8(ReadBytes(file.path().string()), &at))
                    ADD_FAILURE() << file.path().string() << " is not UTF-8: a bad byte at " << at;
            }
        }
    }
};

// Listened to by every test of the binary from its start.
const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PagesAreUtf8);
    return true;
}();

}  // namespace
