// The whole road of a recovery over one small disk image: the image is
// written to a file of the fuzzer's scratch folder and recovered by the road
// quillrecover drives (tools/recover/recovery_road.h): it joins a drive array
// read-only, its partitions and their file systems are recognised by the
// real handlers, and every file of every volume is listed and recovered
// into the scratch target through the engine's set recoverer and the local
// VFS. Checked on every input:
//   - the source is never written;
//   - no name leaves the target, whose name and the image's are bytes that
//     are no UTF-8: every path the recovery changes lies under it, nothing
//     appears beside it, and every item on it is a folder or a
//     regular file that one recovered file wrote (its target or a side file
//     of its streams);
//   - no file exceeds its allocation: a target file is never longer than
//     what its data's allocation holds (HeldLength: run list, cluster chain
//     or extent, as far as the disk holds it), a file counts no more bytes
//     written than its streams' allocations hold, a file whose stated size
//     exceeds its allocation is reported failed, and a file reported
//     recovered holds its stated size and the bytes its data reads;
//   - the counts agree: one outcome per file the road lists, and the totals'
//     files, failures, failure lines and bytes are those of the outcomes.
//
// The harness bounds what an input may write: at most kMaxTargetItems files
// and folders and kMaxTargetBytes bytes (hard links and named streams
// repeat bytes by right); past them the target answers as a full disk and
// the files fail, which the checks above still judge.
//
// Input: the image size (4 bytes, little-endian, cut to 512 bytes .. 8 MiB),
// then any number of pieces {offset (4 bytes), length (2 bytes), bytes}
// written into an image of zeros. So a seed of a freshly made file system
// holds only its non-zero byte runs (fuzz/seeds/recovery_road_fuzz, made by
// testdata/make_road_fuzz_seeds.sh).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/io/attr_file.h"
#include "engine/io/held_length.h"
#include "engine/io/path_under_root.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/win_errors.h"
#include "testsupport/forwarding_file.h"
#include "tools/recover/recovery_road.h"

namespace {

constexpr size_t kMaxImage = 8 << 20;
constexpr size_t kMaxVolumes = 8;
constexpr uint32_t kMaxTargetItems = 1024;
constexpr int64_t kMaxTargetBytes = 4 << 20;
// The bytes of recovered files compared with what their data reads.
constexpr int64_t kMaxComparedBytes = 8 << 20;

// A finding: what broke and where, then the fuzzer's crash.
[[noreturn]] void Fail(const char* what, const std::string& where = std::string())
{
    std::fprintf(stderr, "recovery_road_fuzz: %s%s%s\n", what, where.empty() ? "" : ": ", where.c_str());
    __builtin_trap();
}

// What the target took for the input so far.
uint32_t g_targetItems = 0;
int64_t g_targetBytes = 0;

// A target file that counts what is written to it; past the harness's
// bound it answers as a full disk.
class CCappedFile final : public testsupport::ForwardingFile {
public:
    explicit CCappedFile(IRIOSequential* inner) noexcept : ForwardingFile(inner) {}

    uint32_t WriteNext(const void* buffer, uint32_t length, IoErrorTriple* error) noexcept override
    {
        if (g_targetBytes + int64_t(length) > kMaxTargetBytes) {
            if (error != nullptr) error->osError = ERROR_DISK_FULL;
            return 0;
        }
        g_targetBytes += length;
        return ForwardingFile::WriteNext(buffer, length, error);
    }

private:
    ~CCappedFile() override = default;
};

// The local VFS, with every path that changes something checked to lie
// under the target folder, and the harness's bounds.
class CTargetVfs final : public CRVfsOverAbsLib {
public:
    explicit CTargetVfs(std::u16string root) noexcept : CRVfsOverAbsLib(nullptr), m_root(std::move(root)) {}

    IRIOSequential* OpenFile(void* reserved, const char16_t* path, uint32_t openFlags,
                             uint32_t* osError) noexcept override
    {
        const bool writes = (openFlags & (kVfsOpenWrite | kVfsOpenCreate)) != 0;
        if (writes) {
            Check(path);
            if (++g_targetItems > kMaxTargetItems) {
                if (osError != nullptr) *osError = ERROR_DISK_FULL;
                return nullptr;
            }
        }
        IRIOSequential* file = CRVfsOverAbsLib::OpenFile(reserved, path, openFlags, osError);
        if (file == nullptr || !writes) return file;
        return new CCappedFile(file);
    }
    uint32_t SetItemInfo(const char16_t* path, const VfsItemInfo* item,
                         const VfsVolumeInfoRecord* volume) noexcept override
    {
        Check(path);
        return CRVfsOverAbsLib::SetItemInfo(path, item, volume);
    }
    uint32_t MoveItem(const char16_t* source, const char16_t* target) noexcept override
    {
        Check(source);
        Check(target);
        return CRVfsOverAbsLib::MoveItem(source, target);
    }
    uint32_t ReplaceItem(const char16_t* source, const char16_t* target) noexcept override
    {
        Check(source);
        Check(target);
        return CRVfsOverAbsLib::ReplaceItem(source, target);
    }
    uint32_t DeleteItem(const char16_t* path) noexcept override
    {
        Check(path);
        return CRVfsOverAbsLib::DeleteItem(path);
    }
    uint32_t CreateFolder(const char16_t* path) noexcept override
    {
        // The walk that makes a file's folders asks for the target's own
        // parents too; they exist, so only those below it are made.
        if (path != nullptr && IsPathUnderRoot(path, m_root.c_str())) return CRVfsOverAbsLib::CreateFolder(path);
        Check(path);
        if (++g_targetItems > kMaxTargetItems) return ERROR_DISK_FULL;
        return CRVfsOverAbsLib::CreateFolder(path);
    }
    uint32_t RemoveFolder(const char16_t* path) noexcept override
    {
        Check(path);
        return CRVfsOverAbsLib::RemoveFolder(path);
    }

private:
    ~CTargetVfs() override = default;

    void Check(const char16_t* path) const noexcept
    {
        if (path == nullptr) Fail("a change without a path");
        if (!IsPathUnderRoot(m_root.c_str(), path))
            Fail("a change outside the target", Utf8(path, uint32_t(std::char_traits<char16_t>::length(path))));
    }

    std::u16string m_root;
};

struct Scratch {
    std::string folder;  // holds the image and the target alone
    std::string image;
    std::string target;
    int imageFd = -1;
    ~Scratch()
    {
        if (imageFd >= 0) close(imageFd);
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
};

const Scratch& ScratchFolder()
{
    static const Scratch scratch = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/qm-road-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) Fail("no scratch folder", pattern);
        const std::string folder = std::filesystem::canonical(pattern).string();
        // Made in place: no copy of the object removes the folder.
        // Hostile names: bytes that are no UTF-8 ('\xe9' before plain
        // letters, a lone '\xff', an encoded surrogate), a blank, a quote
        // and a newline. The road takes them as bytes: what it writes must
        // land in this very folder and nowhere beside it.
        const std::string image = folder + "/i\xffmage 'src'\n";
        const std::string target = folder + "/r\xe9sultats \xed\xa0\x80\n";
        if (mkdir(target.c_str(), 0700) != 0) Fail("no target folder", target);
        return Scratch{folder, image, target, open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    }();
    if (scratch.imageFd < 0) Fail("no image file", scratch.image);
    return scratch;
}

// One recovered file as the road reported it, with the data it read.
struct Outcome {
    std::string shown;
    std::string target;
    uint32_t state = 1;
    int64_t written = 0;
    if_ptr<IRIO> data;  // null when none was opened, or the file wrote nothing
    int64_t stated = 0;
    int64_t held = 0;
    int64_t streamsHeld = 0;  // of its named data streams and raw encrypted form
};

class CheckingListener final : public RoadListener {
public:
    // `root`: the target as the road names it; `folder`: its own bytes.
    CheckingListener(std::u16string root, std::string folder) : m_root(std::move(root)), m_folder(std::move(folder)) {}

    void Recovered(const RoadFile& file) override
    {
        if (file.target == nullptr || !IsPathUnderRoot(m_root.c_str(), file.target))
            Fail("a file's target outside the target folder", file.shown);
        Outcome outcome;
        outcome.shown = file.shown;
        // By the target's own bytes, as the checks walk it.
        const std::string rootText = Utf8(m_root.data(), uint32_t(m_root.size()));
        outcome.target = Utf8(file.target, uint32_t(std::char_traits<char16_t>::length(file.target)));
        if (outcome.target.compare(0, rootText.size(), rootText) == 0)
            outcome.target = m_folder + outcome.target.substr(rootText.size());
        outcome.state = file.state;
        outcome.written = file.written;
        // The data the recovery read (a FAT file's chain, for one, is
        // followed when the data is opened, with the FAT copies that suit it
        // best, so a later opening may map it otherwise).
        if (file.data != nullptr) outcome.data.attach(static_cast<IRIO*>(file.data->QueryInterface(IID_IRIO)));
        if (outcome.data) {
            outcome.stated = outcome.data->GetSize();
            outcome.held = HeldLength(outcome.data.get());
            if_ptr<IRInterface> part(outcome.data->QueryInterface(IID_IRFileAttr));
            if (auto* attributes = static_cast<IRFileAttr*>(part.get())) {
                for (uint32_t i = 0; i < attributes->GetCount(); ++i) {
                    AttrDescriptor descriptor;
                    if (!attributes->GetAttrInfo(i, &descriptor) ||
                        !(descriptor.kind == kAttrKindEfsData ||
                          (descriptor.kind == kAttrKindData && descriptor.name != nullptr &&
                           descriptor.nameLength != 0)))
                        continue;
                    if_ptr<IRInterface> stream(attributes->OpenAttr(nullptr, i, IID_IRIO));
                    if (stream) outcome.streamsHeld += HeldLength(static_cast<IRIO*>(stream.get()));
                }
            }
        }
        // Only the files that wrote their target are read again at the end:
        // at most one per item the target takes.
        if (file.state != 0 && file.written == 0) outcome.data.reset();
        outcomes.push_back(std::move(outcome));
    }

    std::vector<Outcome> outcomes;

private:
    std::u16string m_root;
    std::string m_folder;
};

bool SameBytes(IRIO* data, const std::string& path, int64_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> expected(65536);
    std::vector<char> got(65536);
    for (int64_t at = 0; at < size;) {
        const uint32_t n = uint32_t(std::min<int64_t>(size - at, int64_t(expected.size())));
        if (data->Read(expected.data(), at, n, nullptr) != n)
            return true;  // what the data no longer reads cannot be compared
        if (!in.read(got.data(), n) || std::memcmp(expected.data(), got.data(), n) != 0) return false;
        at += n;
    }
    return true;
}

// A file's name and the sizes its checks compare, for a finding's line.
std::string Described(const Outcome& o, int64_t onTarget = -1)
{
    std::string text = o.shown + " (state " + std::to_string(o.state) + ", size " + std::to_string(o.stated) +
                       ", held " + std::to_string(o.held) + " + streams " + std::to_string(o.streamsHeld) +
                       ", counted written " + std::to_string(o.written);
    if (onTarget >= 0) text += ", on the target " + std::to_string(onTarget);
    return text + ")";
}

// The checks of the files, the totals and the target after the road ran.
void CheckOutcomes(const std::vector<Outcome>& outcomes, const RoadTotals& totals, const Scratch& scratch)
{
    uint64_t failed = 0;
    uint64_t bytes = 0;
    int64_t compared = 0;
    // Every path a file was to be written at, and the file that wrote
    // each (one reported recovered, or one that counts bytes written).
    std::set<std::string> targets;
    std::map<std::string, const Outcome*> owners;
    for (const Outcome& o : outcomes) {
        failed += o.state != 0 ? 1 : 0;
        bytes += uint64_t(o.written);
        if (o.data && o.stated > o.held && o.state == 0)
            Fail("a size beyond the allocation reported recovered", Described(o));
        if (o.data && o.written > o.held + o.streamsHeld)
            Fail("more bytes counted written than the allocations hold", Described(o));
        if (o.state == kStatusFileExists) continue;  // the file there is another's
        targets.insert(o.target);
        struct stat st {};
        const bool regular = lstat(o.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (o.state == 0 && !regular) Fail("reported recovered, but not on the target", o.shown);
        if (!regular || (o.state != 0 && o.written == 0)) continue;
        if (!owners.emplace(o.target, &o).second) Fail("two files wrote one target", o.shown);
        if (o.data && st.st_size > o.held) Fail("the target holds more than the allocation", Described(o, st.st_size));
        if (o.state == 0 && o.data) {
            if (st.st_size != o.stated)
                Fail("a file reported recovered does not hold its size", Described(o, st.st_size));
            if (compared + st.st_size <= kMaxComparedBytes) {
                compared += st.st_size;
                if (!SameBytes(o.data.get(), o.target, st.st_size))
                    Fail("a file reported recovered holds other bytes than its data", o.shown);
            }
        }
    }
    if (totals.live + totals.deleted + totals.found != outcomes.size() || totals.failed != failed ||
        totals.failures.size() != failed || totals.bytes != bytes)
        Fail("the totals disagree with the files");
    // Nothing was written beside the target, and all on it was written by
    // one of the files: its own target or a side file beside it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.folder, error))
        if (entry.path() != scratch.target && entry.path() != scratch.image)
            Fail("written beside the target", entry.path().string());
    for (auto it = std::filesystem::recursive_directory_iterator(scratch.target, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::filesystem::file_status status = it->symlink_status(error);
        if (std::filesystem::is_directory(status)) continue;
        if (!std::filesystem::is_regular_file(status))
            Fail("neither a folder nor a file on the target", it->path().string());
        const std::string path = it->path().string();
        if (targets.count(path) != 0) continue;
        // A side file "<name>.$data.<stream>" or "<name>.$efs" of a file
        // written beside it.
        const size_t name = path.rfind('/') + 1;
        bool side = false;
        for (size_t at = path.find(".$", name); at != std::string::npos && !side; at = path.find(".$", at + 1))
            side = targets.count(path.substr(0, at)) != 0;
        if (!side) Fail("a file on the target that no file wrote", path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    StartRoadEngine();
    const Scratch& scratch = ScratchFolder();
    uint32_t imageSize = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    imageSize = imageSize < 512 ? 512 : imageSize > kMaxImage ? uint32_t(kMaxImage) : imageSize;
    // The image file: zeros (a hole) but for the pieces.
    if (ftruncate(scratch.imageFd, 0) != 0 || ftruncate(scratch.imageFd, imageSize) != 0)
        Fail("the image cannot be made", scratch.image);
    for (size_t at = 4; at + 6 <= size;) {
        const uint32_t offset = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                                uint32_t(data[at + 3]) << 24;
        size_t length = size_t(data[at + 4]) | size_t(data[at + 5]) << 8;
        at += 6;
        if (length > size - at) length = size - at;
        if (offset < imageSize) {
            const size_t n = std::min<size_t>(length, imageSize - offset);
            if (pwrite(scratch.imageFd, data + at, n, off_t(offset)) != ssize_t(n))
                Fail("the image cannot be written", scratch.image);
        }
        at += length;
    }
    struct stat before {};
    if (fstat(scratch.imageFd, &before) != 0) Fail("the image cannot be read", scratch.image);

    // The target folder stays (the road names it by a descriptor it keeps);
    // what an earlier input wrote into it goes.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.target, error))
        std::filesystem::remove_all(entry.path(), error);
    g_targetItems = 0;
    g_targetBytes = 0;
    {
        if_ptr<IRDriveArray> array(CreateDriveArray());
        if (!array) return 0;
        const int32_t drive = AddRoadSource(array.get(), scratch.image);
        if (drive < 0) return 0;
        bool recognisedAny = false;
        std::vector<RoadVolume> volumes = ListRoadVolumes(array.get(), drive, "all", &recognisedAny);
        if (volumes.size() > kMaxVolumes) volumes.resize(kMaxVolumes);
        const std::u16string root = RoadEnginePath(scratch.target);
        if_ptr<IRVfs> vfs(new CTargetVfs(root));
        CheckingListener listener(root, scratch.target);
        RoadOptions options;
        options.target = scratch.target;
        RoadTotals totals;
        for (const RoadVolume& volume : volumes)
            RecoverRoadVolume(array.get(), volume, options, vfs.get(), totals, listener);
        CheckOutcomes(listener.outcomes, totals, scratch);
    }
    // The source was never written.
    struct stat after {};
    if (fstat(scratch.imageFd, &after) != 0 || after.st_size != before.st_size ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        Fail("the source was written");
    return 0;
}
