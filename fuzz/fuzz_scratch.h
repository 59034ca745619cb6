// A fuzz target's scratch folder, made once per process below $TMPDIR (the
// test script gives each target a folder of its own there and removes it
// after the run), or below /tmp when none is set.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline std::string MakeFuzzScratch(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// Makes `folder` an empty folder (a target's output of the input before is
// removed), without a shell: the path is no command's text.
inline void EmptyFuzzFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error || !std::filesystem::create_directory(folder, error) || error) std::abort();
}
