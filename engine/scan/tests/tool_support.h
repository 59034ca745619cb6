// Running the independent tools the boot-sector tests compare against.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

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

// A shell step that unmounts FOLDER (a word the shell takes as it is). Other
// test processes' drive lists look into every mount they see, so a busy
// unmount is tried again for up to 30 s; a mount that stays is unhooked
// lazily and the step fails, so that none is left on the machine.
inline std::string UnmountStep(const std::string& folder)
{
    return "{ for i in $(seq 60); do umount " + folder + " 2>/dev/null && break; sleep 0.5; done; if mountpoint -q " +
           folder + "; then umount -l " + folder + "; false; fi; }";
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

// A line The Sleuth Kit's fls prints: "t/t [* ]address:<TAB>path", with -l
// the path's columns after it (mtime, atime, ctime, crtime, size, uid, gid).
struct FlsLine {
    std::string kind;  // "r/r", "d/d", "v/v", ...
    bool deleted = false;
    std::string address;
    std::string rest;                 // all after the address
    std::vector<std::string> fields;  // the rest split at its tabs: the path first
};

// The lines of fls's output `text` in that form (others are passed over).
inline std::vector<FlsLine> FlsLines(const std::string& text)
{
    std::vector<FlsLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos || line.size() < 6) continue;
        FlsLine l;
        l.kind = line.substr(0, 3);
        l.deleted = line.compare(3, 3, " * ") == 0;
        const size_t start = l.deleted ? 6 : 4;
        l.address = line.substr(start, colon - start);
        l.rest = line.substr(colon + 2);
        std::istringstream columns(l.rest);
        for (std::string field; std::getline(columns, field, '\t');) l.fields.push_back(field);
        out.push_back(l);
    }
    return out;
}

}  // namespace scan_tests

// Skips the test when a tool is missing, fails it under CI.
#define REQUIRE_TOOLS(...)                                                                                    \
    for (const char* qm_tool : {__VA_ARGS__})                                                                 \
        if (!scan_tests::HaveTool(qm_tool)) {                                                                 \
            if (scan_tests::UnderCi()) FAIL() << qm_tool << " is missing (install it: scripts/packages.txt)"; \
            GTEST_SKIP() << qm_tool << " is not installed";                                                   \
        }
