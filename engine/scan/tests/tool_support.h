// Running the independent tools the boot-sector tests compare against.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace scan_tests {

// The command's standard output.
inline std::string RunTool(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline bool HaveTool(const char* name)
{
    return RunTool(std::string("command -v ") + name + " 2>/dev/null").find(name) != std::string::npos;
}

inline bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// The number after the label in a tool's report (base 0: "0x" is hex), -1
// when the label is missing.
inline long long NumberAfter(const std::string& text, const std::string& label, int base = 10)
{
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    return std::strtoll(text.c_str() + at + label.size(), nullptr, base);
}

}  // namespace scan_tests

// Skips the test when a tool is missing, fails it under CI.
#define REQUIRE_TOOLS(...)                                                                                    \
    for (const char* qm_tool : {__VA_ARGS__})                                                                 \
        if (!scan_tests::HaveTool(qm_tool)) {                                                                 \
            if (scan_tests::UnderCi()) FAIL() << qm_tool << " is missing (install it: scripts/packages.txt)"; \
            GTEST_SKIP() << qm_tool << " is not installed";                                                   \
        }
