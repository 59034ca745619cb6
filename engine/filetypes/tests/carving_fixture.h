// The sample corpus of testdata/filetypes/make_corpus.py and the carving
// disk make_carving_disk.py lays out of it (24 MiB: the samples at
// 512-aligned offsets between random and zero runs), made once for all the
// test processes of the build (testsupport/made_once.h): the file-type,
// scan and FAT tests read the same ones. The corpus takes tens of outside
// tools (ImageMagick, ffmpeg, exiftool, ...) and seconds to make.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/made_once.h"

namespace carving_fixture {

// The folder holding corpus/ (the samples), disk.img and layout.txt ("<offset>
// <size> <name>" a line), "" when a script failed. Needs QM_SOURCE_DIR.
inline const std::string& Folder()
{
    static const std::string folder = [] {
        const std::string scripts = std::string(QM_SOURCE_DIR) + "/testdata/filetypes/";
        std::vector<std::string> inputs = {scripts + "make_corpus.py", scripts + "synthetic_samples.py",
                                           scripts + "make_carving_disk.py"};
        // The office documents the corpus unpacks, in a fixed order (the
        // mark compares the inputs' contents one after the other).
        std::vector<std::string> office;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(scripts + "office", error))
            if (entry.is_regular_file(error)) office.push_back(entry.path().string());
        std::sort(office.begin(), office.end());
        inputs.insert(inputs.end(), office.begin(), office.end());
        return testsupport::MadeOnce("carving-disk",
                                     "mkdir -p \"$1\" && python3 " + scripts +
                                         "make_corpus.py \"$1/corpus/\" && python3 " + scripts +
                                         "make_carving_disk.py \"$1/corpus/\" \"$1/disk.img\" \"$1/layout.txt\" 24",
                                     inputs);
    }();
    return folder;
}

// The corpus folder with a trailing '/', "" when it was not made.
inline std::string Corpus() { return Folder().empty() ? std::string() : Folder() + "/corpus/"; }
inline std::string Disk() { return Folder() + "/disk.img"; }
inline std::string Layout() { return Folder() + "/layout.txt"; }

}  // namespace carving_fixture
