// The sample files made by testdata/make_filetype_samples.py with real tools
// (zipfile, zip, lame, ImageMagick, exiftool), once per test process.
#pragma once

#include <string>

#include "tool_support.h"

inline const std::string& SampleFolder()
{
    static const std::string folder = [] {
        const std::string dir = TestTmpDir() + "filetype-samples/";
        int status = 1;
        const std::string out = RunCommand("/usr/bin/python3 " QM_SOURCE_DIR "/testdata/make_filetype_samples.py " + dir, &status);
        return status == 0 ? dir : std::string();
    }();
    return folder;
}

#define REQUIRE_SAMPLES()                                                                               \
    do {                                                                                                \
        REQUIRE_TOOL("which zip lame convert exiftool && /usr/bin/python3 -c 'import zipfile'",         \
                     "zip, lame, ImageMagick, exiftool or python3");                                  \
        ASSERT_FALSE(SampleFolder().empty()) << "testdata/make_filetype_samples.py failed";            \
    } while (0)

inline Bytes Sample(const std::string& name) { return ReadFileBytes(SampleFolder() + name); }
