// The sample files made by testdata/make_filetype_samples.py with real tools
// (zipfile, zip, lame, ImageMagick, exiftool), once per test process.
#pragma once

#include <unistd.h>

#include <string>

#include "tool_support.h"

// The output folder of a sample script, made once in a folder of this test
// process (ctest runs tests in parallel processes), removed when the
// process ends; empty when the script failed.
struct ScriptOutputFolder {
    std::string path;
    ScriptOutputFolder(const std::string& script, const std::string& prefix)
    {
        const std::string dir = TestTmpDir() + prefix + std::to_string(getpid()) + "/";
        int status = 1;
        RunCommand("/usr/bin/python3 " QM_SOURCE_DIR "/" + script + " " + dir, &status);
        if (status == 0) path = dir;
    }
    ~ScriptOutputFolder()
    {
        if (!path.empty()) RunCommand("rm -rf " + path);
    }
};

inline const std::string& SampleFolder()
{
    static const ScriptOutputFolder folder("testdata/make_filetype_samples.py", "filetype-samples-");
    return folder.path;
}

#define REQUIRE_SAMPLES()                                                                       \
    do {                                                                                        \
        REQUIRE_TOOL("which zip lame convert exiftool && /usr/bin/python3 -c 'import zipfile'", \
                     "zip, lame, ImageMagick, exiftool or python3");                            \
        ASSERT_FALSE(SampleFolder().empty()) << "testdata/make_filetype_samples.py failed";     \
    } while (0)

inline Bytes Sample(const std::string& name) { return ReadFileBytes(SampleFolder() + name); }
