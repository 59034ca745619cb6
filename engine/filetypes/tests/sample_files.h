// The sample files made by testdata/make_filetype_samples.py with real tools
// (zipfile, zip, lame, ImageMagick, exiftool), once per test process.
#pragma once

#include <unistd.h>

#include <string>

#include "tool_support.h"

// A folder of this test process (ctest runs tests in parallel processes),
// removed when the process ends.
inline const std::string& SampleFolder()
{
    struct Folder {
        std::string path;
        Folder()
        {
            const std::string dir = TestTmpDir() + "filetype-samples-" + std::to_string(getpid()) + "/";
            int status = 1;
            RunCommand("/usr/bin/python3 " QM_SOURCE_DIR "/testdata/make_filetype_samples.py " + dir, &status);
            if (status == 0) path = dir;
        }
        ~Folder()
        {
            if (!path.empty()) RunCommand("rm -rf " + path);
        }
    };
    static const Folder folder;
    return folder.path;
}

#define REQUIRE_SAMPLES()                                                                               \
    do {                                                                                                \
        REQUIRE_TOOL("which zip lame convert exiftool && /usr/bin/python3 -c 'import zipfile'",         \
                     "zip, lame, ImageMagick, exiftool or python3");                                  \
        ASSERT_FALSE(SampleFolder().empty()) << "testdata/make_filetype_samples.py failed";            \
    } while (0)

inline Bytes Sample(const std::string& name) { return ReadFileBytes(SampleFolder() + name); }
