// raid_bench: read throughput of the virtual RAID against a plain pread
// loop over the same data blocks of the member files.
//
//   raid_bench [MiB per member (default 256)] [5 | 6: only that set]
//
// Two sets live in $TMPDIR (or /tmp), made on the first run: a RAID 5 of 4
// members and a RAID 6 Reed-Solomon of 6, 64 KiB blocks. Each is read
// through CreateBlockRaidIo's object (NewBlockRaidIo over the member files)
// in 1 MiB requests: healthy, with one member absent (RAID 5) and with two
// absent (RAID 6). The plain loop preads every data block from its member
// in the RAID's order. The files are read once first to warm the page
// cache; the best of three runs is reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/drives/raid_block_io.h"
#include "engine/drives/raid_gf.h"
#include "engine/drives/raid_layout.h"
#include "engine/io/os_file.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"

namespace {

constexpr uint32_t kBlock = 64 * 1024;
// One request spans 16 blocks, so it touches several rows: with the three data blocks per row of
// the RAID 5 set, a little over five.
constexpr uint32_t kRequest = 1 << 20;
constexpr int kRuns = 3;

// One array to measure. The type chooses the layout table and the parity method, and also goes
// into the member file names.
struct SetSpec {
    const char* name;
    int32_t type;
    uint32_t members;
};

// An empty TMPDIR counts as unset, since it would otherwise put the files in the root folder.
std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
}

// The type, member number and size are all in the name, so a run with another size makes its own
// files and leaves the earlier ones for reuse.
std::string MemberPath(const SetSpec& set, uint32_t member, uint64_t mib)
{
    return Folder() + "/quillmend-raid-bench-" + std::to_string(set.type) + "-" + std::to_string(member) + "-" +
           std::to_string(mib) + ".bin";
}

// Builds the table telling which column of a row holds data, P or Q. MakeMembers and the plain
// loop in main both use it, so blocks are read back from where they were written.
CRRaidLayout Layout(const SetSpec& set)
{
    CADynArray<uint32_t> words;
    uint32_t data = 0;
    BuildRaidLayoutTable(set.type, 0, set.members, 0, &words, &data);
    CRRaidLayout layout;
    layout.Assign(words.Items(), words.Count());
    return layout;
}

// Writes the members row by row: data blocks of a counter pattern, P and Q
// computed over them in column order.
bool MakeMembers(const SetSpec& set, uint64_t mib)
{
    const uint64_t size = mib << 20;
    // Stays true only if every member exists with the exact size; one missing or short file makes
    // the whole set be written again. The files grow row by row, so a run stopped midway leaves
    // short ones.
    bool present = true;
    for (uint32_t m = 0; m < set.members; ++m) {
        struct stat st;
        present = present && stat(MemberPath(set, m, mib).c_str(), &st) == 0 && uint64_t(st.st_size) == size;
    }
    if (present) return true;
    std::vector<int> fds;
    for (uint32_t m = 0; m < set.members; ++m) {
        fds.push_back(open(MemberPath(set, m, mib).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        if (fds.back() < 0) return false;
    }
    const CRRaidLayout layout = Layout(set);
    // One block buffer per column, reused for every row.
    std::vector<std::vector<uint8_t>> blocks(set.members, std::vector<uint8_t>(kBlock));
    uint64_t counter = 0;
    // A row is one block from each member at the same offset; 256 MiB members have 4096 rows.
    for (uint64_t row = 0; row < size / kBlock; ++row) {
        std::vector<uint8_t*> list;
        int32_t p = -1, q = -1;
        for (uint32_t c = 0; c < set.members; ++c) {
            // The table covers Rows() rows and then repeats, hence the remainder: with a table of
            // 4 rows, row 5 uses table row 1.
            const uint32_t cell = layout.Cell(uint32_t(row % layout.Rows()), c);
            if (IsRaidData(cell)) {
                auto* words = reinterpret_cast<uint64_t*>(blocks[c].data());
                // The counter runs on over all blocks and rows, and multiplying by an odd number
                // modulo 2^64 maps different counts to different words, so no two data words of
                // the set are equal.
                for (uint32_t i = 0; i < kBlock / 8; ++i) words[i] = (counter++) * 0x9E3779B97F4A7C15ull;
                list.push_back(blocks[c].data());
            } else if (cell == kRaidCellP) {
                p = int32_t(c);
            } else if (cell == kRaidCellQ) {
                q = int32_t(c);
            }
        }
        // The parity buffers go last, P and then Q, after the data in column order. p is used as
        // an index unchecked, so the layout must have a P cell in every row.
        list.push_back(blocks[uint32_t(p)].data());
        // A row without a Q cell is RAID 5 and needs only the XOR: three data blocks and P here.
        // The RAID 6 set passes four data blocks, P and Q.
        if (q >= 0) {
            list.push_back(blocks[uint32_t(q)].data());
            RaidGenSyndrome(list.data(), uint32_t(list.size()), kBlock);
        } else {
            RaidXorParity(list.data(), uint32_t(list.size()), kBlock);
        }
        // Column c goes to member c, and the row fixes the offset: row 3 starts at 196608 in every
        // file.
        for (uint32_t m = 0; m < set.members; ++m)
            if (pwrite(fds[m], blocks[m].data(), kBlock, off_t(row * kBlock)) != ssize_t(kBlock)) return false;
    }
    for (int fd : fds) close(fd);
    return true;
}

// Opens a member as an engine object, described by a set of infos that is released once the object
// is made. The caller owns the returned reference; main releases it after the set's last case.
IRIO* OpenMember(const std::string& path)
{
    IRInfosRW* infos = CreateObjInfos(1, 0, u"member");
    const std::u16string path16(path.begin(), path.end());
    // The length is in bytes and counts the terminating zero: a path of 10 characters gives 22.
    infos->SetInfo(DI_OS_OBJ_NAME, CBufRef(const_cast<char16_t*>(path16.c_str()), uint32_t((path16.size() + 1) * 2)), 0,
                   0);
    const uint32_t one = 1;
    SetInfoDword(infos, DI_IMAGE_USE_VFS, &one);
    SetInfoDword(infos, DI_ACCESS_MODE, &one);
    IRIO* io = CreateOsFileForInfos(infos);
    infos->Release();
    return io;
}

// Runs the function kRuns times and returns the highest rate in units of 1048576 bytes per second:
// 768 MiB in 0.5 s give 1536. A failed run ends the measurement with -1, which main prints as the
// rate.
double BestMiBps(uint64_t bytes, const std::function<bool()>& run)
{
    double best = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!run()) return -1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = double(bytes) / (1 << 20) / seconds;
        best = rate > best ? rate : best;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    // strtoull returns 0 for text that is not a number, so such an argument also ends here.
    if (mib == 0) return 2;
    const char* only = argc > 2 ? argv[2] : nullptr;
    const SetSpec sets[] = {{"RAID 5 x4", kRaidType5, 4}, {"RAID 6 RS x6", kRaidType6Rs, 6}};
    std::printf("%-14s %-22s %10s %10s %7s\n", "set", "case", "RAID MB/s", "pread MB/s", "ratio");
    for (const SetSpec& set : sets) {
        // The choice is matched as a part of the name: "5" is found only in "RAID 5 x4" and "6"
        // only in "RAID 6 RS x6".
        if (only != nullptr && std::strstr(set.name, only) == nullptr) continue;
        if (!MakeMembers(set, mib)) {
            std::fprintf(stderr, "cannot write the member files in %s\n", Folder().c_str());
            return 1;
        }
        std::vector<IRIO*> members;
        std::vector<int> fds;
        for (uint32_t m = 0; m < set.members; ++m) {
            // Each member is opened twice: as an engine object for the RAID and as a descriptor
            // for the plain loop.
            members.push_back(OpenMember(MemberPath(set, m, mib)));
            fds.push_back(open(MemberPath(set, m, mib).c_str(), O_RDONLY));
            if (members.back() == nullptr || fds.back() < 0) return 1;
        }
        const CRRaidLayout layout = Layout(set);
        std::vector<uint8_t> buffer(kRequest);
        // Warm the page cache.
        for (int fd : fds)
            for (off_t at = 0; pread(fd, buffer.data(), kRequest, at) > 0; at += kRequest) {
            }
        const uint64_t rows = (mib << 20) / kBlock;
        // Parity cells are skipped, so the loop reads only what the RAID delivers to its user: for
        // four 256 MiB members, three blocks of each row, 768 MiB in all.
        const auto plain = [&] {
            for (uint64_t row = 0; row < rows; ++row)
                for (uint32_t c = 0; c < set.members; ++c)
                    if (IsRaidData(layout.Cell(uint32_t(row % layout.Rows()), c)) &&
                        pread(fds[c], buffer.data(), kBlock, off_t(row * kBlock)) != ssize_t(kBlock))
                        return false;
            return true;
        };
        const uint32_t absentCases = set.type == kRaidType6Rs ? 2 : 1;
        // The step equals the last case, so exactly two cases run: 0 and 1 absent for RAID 5, 0
        // and 2 absent for RAID 6.
        for (uint32_t absent = 0; absent <= absentCases; absent += absentCases) {
            // Each case gets a new RAID object, so nothing read in the healthy case is carried
            // over to the one with absent members.
            IRIO* raid = NewBlockRaidIo(set.type, kBlock, 0, CBufRef());
            auto* chunks = static_cast<ITChunksAp<CRRaidChunk>*>(raid->QueryInterface(IID_ChunksRaid));
            // An absent member is appended as null instead of being left out, so the members after
            // it keep their column numbers. The first ones are dropped: with absent = 2, members 0
            // and 1.
            for (uint32_t m = 0; m < set.members; ++m)
                chunks->AppendChunk(CRRaidChunk{m < absent ? nullptr : members[m], 0});
            chunks->Release();
            // Asked only after all members are appended. It is the RAID's data size, without
            // parity.
            const int64_t size = raid->GetSize();
            const auto throughRaid = [&] {
                // The last request may reach past the end, so the expected count is the smaller of
                // kRequest and what is left. A short read anywhere else fails the run.
                for (int64_t at = 0; at < size; at += kRequest)
                    if (raid->Read(buffer.data(), at, kRequest, nullptr) !=
                        uint32_t(std::min<int64_t>(kRequest, size - at)))
                        return false;
                return true;
            };
            const double raidRate = BestMiBps(uint64_t(size), throughRaid);
            // Measured again beside each case, always over the complete member files, and rated
            // with the same byte count, so the ratio is simply one time over the other. A ratio of
            // 0.50 means the RAID took twice as long.
            const double plainRate = BestMiBps(uint64_t(size), plain);
            const std::string label = absent == 0 ? "healthy" : std::to_string(absent) + " absent";
            std::printf("%-14s %-22s %10.0f %10.0f %7.2f\n", set.name, label.c_str(), raidRate, plainRate,
                        raidRate / plainRate);
            raid->Release();
        }
        // Both cases share the member objects, so they are released only after the last RAID
        // object is gone.
        for (IRIO* member : members) member->Release();
        for (int fd : fds) close(fd);
    }
    return 0;
}
