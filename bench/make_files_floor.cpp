// make_files_floor: the least a bulk recovery must do on its target, as a
// yardstick for bench/bulk_recover_bench: it makes the files of a list
// (their folders first, each once), each created new, its bytes written in
// one call and closed, with --times its modification time set as well.
// What it takes is the target file system's own pace for that tree; a
// recovery cannot make the same files in less.
//
//   make_files_floor [--times] LIST OUT
//   LIST: one file a line, "<size> <path below OUT>" (find -printf '%s %P\n')
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    int at = 1;
    const bool times = argc > 1 && std::strcmp(argv[1], "--times") == 0;
    if (times) ++at;
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: make_files_floor [--times] LIST OUT\n");
        return 2;
    }
    std::ifstream list(argv[at]);
    if (!list) {
        std::fprintf(stderr, "cannot read %s\n", argv[at]);
        return 2;
    }
    const fs::path out = argv[at + 1];
    std::vector<char> bytes(1 << 16, 'x');
    std::unordered_set<std::string> made;
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    long files = 0;
    for (std::string line; std::getline(list, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const unsigned long long size = std::stoull(line.substr(0, space));
        const fs::path path = out / line.substr(space + 1);
        const std::string folder = path.parent_path().string();
        std::error_code error;
        if (made.insert(folder).second) fs::create_directories(folder, error);
        std::FILE* file = std::fopen(path.c_str(), "wbx");
        if (file == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        std::setvbuf(file, nullptr, _IONBF, 0);
        for (unsigned long long left = size; left > 0;) {
            const size_t part = left < bytes.size() ? size_t(left) : bytes.size();
            if (std::fwrite(bytes.data(), 1, part, file) != part) {
                std::perror(path.c_str());
                return 1;
            }
            left -= part;
        }
        std::fclose(file);
        if (times) fs::last_write_time(path, when, error);
        ++files;
    }
    std::printf("%ld files\n", files);
    return 0;
}
