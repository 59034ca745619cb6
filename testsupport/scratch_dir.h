// Scratch folders for tests. Every test binary includes this header by its
// path from the project root; it needs nothing but the C++ library and
// POSIX.
//
// Tests write only below ScratchRoot(): $TEST_TMPDIR, which ctest sets for
// each test binary (a folder of the build), else $TMPDIR, else /tmp; only
// an absolute path counts. Tests of one binary run in parallel under ctest
// and share that folder, so nothing is written to a fixed name in it: each
// caller makes a folder of its own with a unique name (mkdtemp) and writes
// below that.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// The folder scratch folders are made in, without a trailing '/'; made when
// it is missing.
inline std::string ScratchRoot()
{
    std::string root = "/tmp";
    for (const char* name : {"TEST_TMPDIR", "TMPDIR"}) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] == '/') {
            root = value;
            break;
        }
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    return root;
}

// Makes a fresh, empty folder named <tag>-XXXXXX (unique) below `root`
// and answers its path, or "" when it could not be made.
inline std::string MakeFolderBelow(const std::string& root, const char* tag)
{
    std::string pattern = root + "/" + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
}

// Makes a fresh, empty folder named <tag>-XXXXXX (unique) below ScratchRoot()
// and answers its path, or "" when it could not be made. The caller removes
// it (ScratchDir below does so itself).
inline std::string MakeScratchFolder(const char* tag) { return MakeFolderBelow(ScratchRoot(), tag); }

// Makes a fresh, empty file named <tag>-XXXXXX (unique) below ScratchRoot():
// its descriptor, open for reading and writing, with the name in *path; -1
// when it could not be made. The caller closes and removes it.
inline int MakeScratchFile(const char* tag, std::string* path)
{
    std::string pattern = ScratchRoot() + "/" + tag + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) *path = pattern;
    return fd;
}

// Removes the folder with everything in it; write permission is given back
// first, so that read-only items go too.
inline void RemoveScratchTree(const std::string& path)
{
    if (path.empty()) return;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path, ignored);
}

// The test binary's own folder: QM_BINARY_TMPDIR, which the per-test
// scratch folders (testsupport/test_scratch.h) are made below, else
// ScratchRoot().
inline std::string BinaryScratchRoot()
{
    const char* binary = getenv("QM_BINARY_TMPDIR");
    if (binary == nullptr || binary[0] != '/') return ScratchRoot();
    std::string root = binary;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// A folder of this process below the binary's folder (BinaryScratchRoot();
// itself when it cannot be made), made at its first use and removed with
// everything in it when the process ends; a forked child that ends leaves it
// to its parent.
inline const std::string& ProcessScratchFolder()
{
    struct Folder {
        std::string made = MakeFolderBelow(BinaryScratchRoot(), "process");
        std::string path = made.empty() ? BinaryScratchRoot() : made;
        pid_t owner = getpid();
        ~Folder()
        {
            if (getpid() == owner) RemoveScratchTree(made);
        }
    };
    static Folder folder;
    return folder.path;
}

// A fresh folder (MakeScratchFolder) removed with everything in it
// (RemoveScratchTree) when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const char* tag = "qm-test") : m_path(MakeScratchFolder(tag)) {}
    ~ScratchDir() { RemoveScratchTree(m_path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // False when the folder could not be made.
    bool IsValid() const { return !m_path.empty(); }
    // The folder, and the path of `name` inside it. Both throw when the
    // folder could not be made (the test fails): "" + "/" + name would be a
    // name at the file system's root.
    const std::string& Path() const
    {
        if (m_path.empty()) throw std::runtime_error("no scratch folder could be made below " + ScratchRoot());
        return m_path;
    }
    std::string File(const std::string& name) const { return Path() + "/" + name; }

private:
    std::string m_path;
};

}  // namespace testsupport
