// The Sleuth Kit's `fls -r -p -l` of an image as lines a view's items can
// be written in too, to compare the two: one file as
// "path<TAB>size<TAB>modified<TAB>live|deleted", one folder as "path/".
//
// Left out: fls's virtual entries ($MBR, $FAT1, $FAT2, $OrphanFiles: types
// "v/v" and "V/V"), the FAT volume label entry and named streams
// ("file:stream"); the file system's own files and folders (every name
// starting with "$") are no files or folders of the listing, and those at
// the root are kept by name as its metafiles. Times are to the second (fls
// prints NTFS fractions).
#pragma once

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "engine/scan/tests/tool_support.h"

namespace fsview_test {

using Lines = std::multiset<std::string>;

inline std::string fileLine(const std::string& path, long long size, const std::string& modified, bool live)
{
    return path + "\t" + std::to_string(size) + "\t" + modified + "\t" + (live ? "live" : "deleted");
}

// A file time (100 ns units since 1601) as "YYYY-MM-DD hh:mm:ss" in UTC,
// zeros when unset, as fls prints it.
inline std::string utcText(int64_t fileTime)
{
    if (fileTime <= 0) return "0000-00-00 00:00:00";
    const time_t seconds = time_t(fileTime / 10000000 - 11644473600LL);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

struct Listing {
    Lines files, folders, metafiles;
};

// fls -r -p -l: "t/t [* ]addr:<TAB>path<TAB>mtime<TAB>atime<TAB>ctime<TAB>crtime<TAB>size<TAB>uid<TAB>gid".
inline Listing flsListing(const std::string& image)
{
    Listing out;
    for (const scan_tests::FlsLine& l :
         scan_tests::FlsLines(scan_tests::RunTool("fls -r -p -l '" + image + "' 2>/dev/null"))) {
        const std::string& kind = l.kind;
        const bool deleted = l.deleted;
        const std::vector<std::string>& fields = l.fields;
        if (fields.size() < 6 || kind == "v/v" || kind == "V/V" ||
            fields[0].find("(Volume Label Entry)") != std::string::npos)
            continue;
        const std::string& path = fields[0];
        const bool system = path[0] == '$';
        if (kind[2] == 'd') {
            if (!system) out.folders.insert(path + "/");
        } else if (system) {
            if (path.find(':') == std::string::npos && path.find('/') == std::string::npos) out.metafiles.insert(path);
        } else if (path.find(':') == std::string::npos) {
            out.files.insert(fileLine(path, std::stoll(fields[5]), fields[1].substr(0, 19), !deleted));
        }
    }
    return out;
}

}  // namespace fsview_test
