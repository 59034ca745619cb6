// testdisk's partition search over a disk image, in batch mode, as the
// analysis tests and benchmarks compare against.
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "engine/scan/tests/tool_support.h"

namespace fat_tests {

// What testdisk's partition search finds on an image (its log's search
// section): start and size in bytes and the type name.
struct ToolFind {
    std::string type;
    int64_t start;
    int64_t size;
};

inline std::vector<ToolFind> TestdiskSearch(const std::string& image, const std::string& folder)
{
    scan_tests::RunTool("cd " + folder + " && rm -f testdisk.log && testdisk /log /cmd " + image +
                        " partition_none,analyze,search >/dev/null 2>&1");
    const std::string log = scan_tests::RunTool("cat " + folder + "/testdisk.log");
    const size_t from = log.rfind("search_part()");
    std::vector<ToolFind> out;
    if (from == std::string::npos) return out;
    const std::string section = log.substr(from, log.find("interface_write()", from) - from);
    // "     FAT32                    3  47 51     8  73  7      81920 [label]": CHS of a 255-head,
    // 63-sector geometry.
    const std::regex row(R"(\n\s+(\w+)\s+(\d+)\s+(\d+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+(\d+))");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), row); it != std::sregex_iterator(); ++it) {
        const int64_t lba = (std::stoll((*it)[2]) * 255 + std::stoll((*it)[3])) * 63 + std::stoll((*it)[4]) - 1;
        out.push_back(ToolFind{(*it)[1], lba * 512, std::stoll((*it)[5]) * 512});
    }
    return out;
}

}  // namespace fat_tests
