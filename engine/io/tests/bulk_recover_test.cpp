// A set of two thousand files recovered into a local folder through the
// set recoverer, as the command-line road and the wizard do it: nested
// folders made on the way, times and attributes set, named streams kept as
// side files, names that exist already, digests, start lines, files that
// fail their checks. Everything the run leaves (the tree's names, kinds,
// sizes, modification times and bytes, each file's state, bytes, digest,
// the log's lines in order) is pinned by its digest, so work on the cost of
// a file cannot change a byte of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/multiple_file_recover.h"
#include "engine/io/tests/log_capture_support.h"
#include "engine/io/tests/recover_test_support.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/runtime/md5.h"
#include "engine/runtime/status_codes.h"

namespace {

using namespace recover_test;

constexpr int kFiles = 2000;
// Times set from the records lie before this one (2020); a later time is
// the clock's at the run and is written "now".
constexpr long long kSetTimesBefore = 1577836800;

std::string Md5Of(const std::string& text)
{
    Md5Context md5;
    md5.Update(text.data(), uint32_t(text.size()));
    uint8_t value[kMd5DigestSize];
    md5.Final(value);
    return Hex(value, kMd5DigestSize);
}

std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Name, kind, size, modification time and bytes of everything under the
// folder, in name order, the folder itself written "<T>".
std::string TreeManifest(const std::string& root)
{
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string();
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string line = path.substr(root.size());
        char facts[96];
        std::snprintf(facts, sizeof facts, " %c %lld ",
                      S_ISDIR(st.st_mode)   ? 'd'
                      : S_ISREG(st.st_mode) ? 'f'
                                            : '?',
                      S_ISDIR(st.st_mode) ? 0LL : (long long)st.st_size);
        line += facts;
        if (st.st_mtim.tv_sec < kSetTimesBefore) {
            std::snprintf(facts, sizeof facts, "%lld.%09ld", (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            line += facts;
        } else {
            line += "now";
        }
        if (S_ISREG(st.st_mode)) {
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            line += " " + Md5Of(std::string(bytes.begin(), bytes.end()));
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(BulkRecover, TwoThousandFilesLeaveExactlyThePinnedTreeStatesAndLog)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string target = folder.path() + "/out";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    // Names that exist already in the target before the run.
    ASSERT_EQ(mkdir((target + "/d00").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((target + "/d00/e0").c_str(), 0755), 0);
    for (int i = 0; i < 100; i += 13) WriteFileBytes(target + "/d00/e0/file" + std::to_string(i), "old");
    ASSERT_EQ(mkdir((target + "/d01").c_str(), 0755), 0);
    WriteFileBytes(target + "/d01/e3", "a file where a folder goes");

    std::vector<std::vector<uint8_t>> datas;
    std::vector<if_ptr<IRIO>> sources;
    std::deque<std::u16string> paths;
    std::vector<RecoverFileInfo> infos(kFiles);
    std::vector<RecoverFileRecord> records;
    datas.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        std::string path = target + "/";
        if (i % 10 != 9) path += "d0" + std::to_string(i / 500) + "/e" + std::to_string((i / 100) % 5) + "/";
        if (i % 19 == 7) path += "../";
        path += "file" + std::to_string(i);
        paths.push_back(W(path));
        datas.push_back(Bytes(size_t((i * 7919) % 5000), uint8_t(i)));
        if (i % 23 == 3) {
            sources.emplace_back(nullptr);  // nothing to recover from
        } else if (i % 7 == 0) {
            sources.emplace_back(NewAttributedFile(&datas.back(), {{kAttrKindData, u"s", Bytes(100 + i, 9)}}));
        } else {
            sources.emplace_back(NewChunkedSource(datas.back()));
        }
        RecoverFileInfo& info = infos[size_t(i)];
        if (i % 5 != 4) {
            info.flags = i % 3 == 0 ? kRecoverInfoTimesMask : 0x80000;
            info.creationTime = 130000000000000000LL + int64_t(i) * 10000000LL;
            info.lastWriteTime = 131000000000000000LL + int64_t(i) * 10000001LL;
            info.lastAccessTime = 132000000000000000LL + int64_t(i) * 10000000LL;
        }
        RecoverFileRecord r;
        r.options = kRecoverCreateFolders | kRecoverStreams;
        if (i % 11 == 0) r.options |= kRecoverLogStart;
        if (i % 17 == 0) r.options |= kRecoverDigest;
        if (i % 29 == 0) r.options |= kRecoverReplaceExisting;
        r.targetPath = paths.back().c_str();
        r.info = &infos[size_t(i)];
        r.sourceObject = sources.back().get();
        records.push_back(r);
    }

    IRVfs* vfs = CreateLocalVfs();
    ASSERT_NE(vfs, nullptr);
    IRFileRecover* set = CreateFileRecover(nullptr, vfs);
    ASSERT_NE(set, nullptr);
    std::string outcome;
    {
        log_test::LogCapture capture;
        outcome += "total " + std::to_string(set->SetFiles(records.data(), uint32_t(records.size()))) + "\n";
        set->RecoverAll();
        char line[96];
        std::snprintf(line, sizeof line, "set %08X\n", set->GetState());
        outcome += line;
        for (int i = 0; i < kFiles; ++i) {
            if_ptr<IRSingleFileRecover> item(set->GetItem(nullptr, nullptr, i));
            ASSERT_TRUE(item);
            int64_t done = -1;
            item->GetInfo(DI_SIZE, CBufRef(&done, 8));
            uint8_t digest[kMd5DigestSize] = {};
            const bool digested = item->GetInfo(DI_REC_MD5, CBufRef(digest, kMd5DigestSize));
            std::snprintf(line, sizeof line, "%d %08X %lld %s\n", i, item->GetState(), (long long)done,
                          digested ? Hex(digest, kMd5DigestSize).c_str() : "-");
            outcome += line;
        }
        for (const log_test::Line& logged : capture.lines()) {
            std::snprintf(line, sizeof line, "log %04X ", logged.type);
            outcome += line + Replaced(logged.text, folder.path(), "<T>") + "\n";
        }
    }
    set->Release();
    vfs->Release();
    const std::string manifest = TreeManifest(folder.path()) + outcome;
    const std::string kept = folder.path() + ".manifest";
    WriteFileBytes(kept, manifest);
    // The digest of main's run before any work on the cost of a file; on a
    // change, the manifest written beside the scratch folder shows it.
    EXPECT_EQ(Md5Of(manifest), "2733ee47c954620a0a6eb29936461e14") << "manifest: " << kept << "\n"
                                                                   << manifest.substr(0, 3000);
}

}  // namespace
