// Seeds of the FAT library's fuzz targets: files cut from the made
// fixtures (testdata/fat/fuzz-seeds/<target>/), handed to libFuzzer as
// -seed_inputs so every run starts from real structures. The folder is
// found from the executable's place in the build tree
// (build/<preset>/fuzz/<target>); without it the run starts empty.
#pragma once

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

inline void AddFatFuzzSeeds(int* argc, char*** argv, const char* target)
{
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    std::string dir(exe, size_t(n));
    for (int up = 0; up < 4; ++up) dir = dir.substr(0, dir.rfind('/'));
    dir += std::string("/testdata/fat/fuzz-seeds/") + target;
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) return;
    std::string list;
    while (dirent* e = readdir(folder)) {
        if (e->d_name[0] == '.') continue;
        list += (list.empty() ? "" : ",") + dir + "/" + e->d_name;
    }
    closedir(folder);
    if (list.empty()) return;
    static std::string argument;
    static std::vector<char*> args;
    argument = "-seed_inputs=" + list;
    args.assign(*argv, *argv + *argc);
    args.push_back(argument.data());
    args.push_back(nullptr);
    *argc = int(args.size() - 1);
    *argv = args.data();
}
