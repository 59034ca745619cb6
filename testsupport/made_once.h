// Fixtures made once for all the test processes of a build. Every test
// binary includes this header by its path from the project root; it needs
// nothing but the C++ library, POSIX, sh, cat, cmp and flock.
//
// Disk images and sample corpora that real tools make take seconds each,
// and every shard of every binary that reads one used to make its own. Made
// once into a folder that ctest's processes share, each is made by the
// first process that asks and read by the others. A fixture is read only:
// a test that changes one works on a copy.
//
// It is made again when a file it was made from (its script, the committed
// images the script reads) changes. A new release of an outside tool the
// script runs does not make it again: a build folder keeps what it made
// (a fresh build folder, as CI's, starts empty).
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/run_program.h"
#include "testsupport/scratch_dir.h"

namespace testsupport {

// The folder of the fixtures the build's test binaries share: beside the
// binaries' own scratch folders (ctest gives each TEST_TMPDIR=<build>/
// test-tmp/<binary>/), "" when the tests run without ctest's TEST_TMPDIR.
inline std::string SharedFixtureRoot()
{
    // The binary's folder: TEST_TMPDIR is the running test's own below it.
    const char* tmp = getenv("QM_BINARY_TMPDIR");
    if (tmp == nullptr) tmp = getenv("TEST_TMPDIR");
    if (tmp == nullptr || tmp[0] != '/') return std::string();
    std::string dir = tmp;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    if (slash == 0 || slash == std::string::npos) return std::string();
    return dir.substr(0, slash) + "/shared-fixtures";
}

// Makes the fixture `name` with `command`, a shell command that makes the
// path it gets as $1 (a file or a folder), unless it was made there from
// files with the contents `inputs` have now; a lock keeps parallel
// processes from making it twice and from reading it half made. Without
// TEST_TMPDIR it is made anew into a scratch folder of the process, removed
// at exit (callers keep the path they got). The fixture's path, or "" when
// the command failed.
inline std::string MadeOnce(const std::string& name, const std::string& command, const std::vector<std::string>& inputs)
{
    std::string root = SharedFixtureRoot();
    if (root.empty()) {
        static std::vector<std::unique_ptr<ScratchDir>> scratch;
        scratch.push_back(std::make_unique<ScratchDir>("made-once"));
        root = scratch.back()->Path();
        if (root.empty()) return std::string();
    } else if (!RunProgram("mkdir", {"-p", root})) {
        return std::string();
    }
    const std::string out = root + "/" + name;
    // $1 the fixture, the inputs after it; the mark beside the fixture
    // holds the inputs' contents it was made from.
    const std::string script =
        "out=$1; shift; if cat \"$@\" | cmp -s - \"$out.made\"; then exit 0; fi; "
        "rm -rf \"$out\" \"$out.made\"; set -- \"$out\" \"$@\"; (" +
        command + ") >/dev/null 2>&1 || exit 1; shift; cat \"$@\" > \"$out.made\"";
    std::vector<std::string> arguments = {out + ".lock", "sh", "-c", script, "sh", out};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    return RunProgram("flock", arguments) ? out : std::string();
}

// The fixture a script of the source tree makes (`script` and `inputs` are
// paths below `sourceDir`; bash runs the script with the fixture's path),
// made again when the script or one of the inputs changes.
inline std::string MadeOnceByScript(const std::string& name, const std::string& sourceDir, const std::string& script,
                                    const std::vector<std::string>& inputs = {})
{
    std::vector<std::string> files = {sourceDir + "/" + script};
    for (const std::string& input : inputs) files.push_back(sourceDir + "/" + input);
    return MadeOnce(name, "bash '" + sourceDir + "/" + script + "' \"$1\"", files);
}

// The disk image a script of testdata/disk makes ("make_three_fs_disk.sh",
// ...), shared by every binary that reads it; the scripts copy in the
// committed NTFS and exFAT images.
inline std::string DiskMadeOnce(const std::string& sourceDir, const std::string& script)
{
    return MadeOnceByScript("disk-" + script.substr(0, script.rfind('.')) + ".img", sourceDir,
                            "testdata/disk/" + script, {"testdata/ntfs/ntfs-4096.img.gz", "testdata/fat/exfat.img.gz"});
}

}  // namespace testsupport
