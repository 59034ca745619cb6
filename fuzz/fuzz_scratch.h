// A fuzz target's scratch folder, made once per process below $TMPDIR (the
// test script gives each target a folder of its own there and removes it
// after the run), or below /tmp when none is set.
#pragma once

#include <cstdlib>
#include <string>

inline std::string MakeFuzzScratch(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}
