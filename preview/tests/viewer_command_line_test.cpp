/*
 * Pins both forms of the command line: the path is quoted in the text but not in the tokens, and
 * kPreviewPdf appears as 4105.
 */
#include "preview/viewer_command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewerCommandLine, SevenTokensWithDecimalNumbers)
{
    const ViewerCommandLine line = BuildViewerCommandLine("/opt/q m/quillview", "0ABC", 3, kPreviewPdf, "de_DE");
    EXPECT_EQ(line.text, u"\"/opt/q m/quillview\" 0ABC 3 4105 0 de_DE 0");
    const std::vector<std::string> expected = {"/opt/q m/quillview", "0ABC", "3", "4105", "0", "de_DE", "0"};
    EXPECT_EQ(line.tokens, expected);
}

}  // namespace
