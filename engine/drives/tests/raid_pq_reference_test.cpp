// P and Q of RAID 6 member images checked by a separate reader: a short
// Python program with its own GF(2^8) (polynomial 0x11D, generator 2) and
// its own placement of P and Q, run over images the test generator wrote
// and over images whose parities the virtual RAID computed on writes.
#include <unistd.h>
#include <cerrno>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/drives/raid_block_io.h"
#include "engine/drives/tests/raid_set_images.h"
#include "engine/drives/tests/raid_test_support.h"

using namespace raid_test;

namespace {

constexpr uint32_t kBlock = 4096;

// argv: members, order, block size, rows, then one image path per member.
// Row r: e = r mod N, mirrored (N - 1 - e) for the left orders 0 and 1; P
// on member e, Q on member (e + 1) mod N; the other members hold data, and
// Q's coefficient of the i-th of them in member order is 2^i.
const char kReference[] = R"(import sys

def mul(a, b):
    p = 0
    while b:
        if b & 1:
            p ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11D
        b >>= 1
    return p

n, order, block, rows = (int(v) for v in sys.argv[1:5])
images = [open(path, 'rb').read() for path in sys.argv[5:5 + n]]
assert len(images) == n and all(len(i) >= rows * block for i in images)
tables = {}
def times(c, data):
    if c not in tables:
        tables[c] = bytes(mul(c, x) for x in range(256))
    return data.translate(tables[c])

bad = 0
for r in range(rows):
    e = r % n
    if order in (0, 1):
        e = n - 1 - e
    q = (e + 1) % n
    cells = [images[m][r * block:(r + 1) * block] for m in range(n)]
    pv = 0
    qv = 0
    coefficient = 1
    for m in range(n):
        if m in (e, q):
            continue
        pv ^= int.from_bytes(cells[m], 'little')
        qv ^= int.from_bytes(times(coefficient, cells[m]), 'little')
        coefficient = mul(coefficient, 2)
    if pv.to_bytes(block, 'little') != cells[e]:
        print('row', r, 'P differs'); bad += 1
    if qv.to_bytes(block, 'little') != cells[q]:
        print('row', r, 'Q differs'); bad += 1
print('checked', rows, 'rows,', bad, 'differ')
)";

std::string Scratch(const std::string& name)
{
    const char* base = std::getenv("TEST_TMPDIR");
    // The shards of this binary share TEST_TMPDIR: the process id keeps one
    // shard from rewriting the script another is running.
    return std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + std::to_string(getpid()) + "_" + name;
}

bool HavePython() { return std::system("python3 -c '' >/dev/null 2>&1") == 0; }

// Runs the reference over the images; answers its output.
std::string CheckWithReference(const std::string& tag, uint32_t order, uint32_t blockSize, uint32_t rows,
                               const std::vector<std::vector<uint8_t>>& images)
{
    const std::string script = Scratch("raid_pq_reference.py");
    std::ofstream(script, std::ios::binary) << kReference;
    std::string command = "python3 '" + script + "' " + std::to_string(images.size()) + " " + std::to_string(order) +
                          " " + std::to_string(blockSize) + " " + std::to_string(rows);
    for (size_t m = 0; m < images.size(); ++m) {
        const std::string path = Scratch(tag + "_" + std::to_string(m) + ".img");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(images[m].data()), std::streamsize(images[m].size()));
        command += " '" + path + "'";
    }
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot run python3";
    // Read until the end; a signal meant for another test's child (this
    // process runs many tests) must not end the reading early.
    std::string output;
    char piece[512];
    for (;;) {
        const ssize_t n = read(fileno(pipe), piece, sizeof piece);
        if (n > 0)
            output.append(piece, size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    const int status = pclose(pipe);
    return status == 0 ? output : output + "(exit " + std::to_string(status) + ")";
}

struct Case {
    int32_t order;
    uint32_t members;
};
const Case kCases[] = {{0, 4}, {1, 5}, {2, 6}, {3, 5}, {0, 7}, {3, 4}};

class RaidPqReference : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HavePython()) {
            if (std::getenv("CI") != nullptr) FAIL() << "python3 is needed to check P and Q independently";
            GTEST_SKIP() << "python3 is not installed";
        }
    }
};

TEST_F(RaidPqReference, GeneratorImages)
{
    for (const Case& c : kCases) {
        const SetLayout layout{kRaidType6Rs, c.order, c.members, 1, ""};
        const uint32_t rows = 2 * c.members;
        const auto payload = Pattern(size_t(rows) * c.members * kBlock, 17 + c.members);
        const auto images = MakeMemberImages(layout, kBlock, rows, payload);
        const std::string tag = "gen" + std::to_string(c.order) + "x" + std::to_string(c.members);
        EXPECT_EQ(CheckWithReference(tag, uint32_t(c.order), kBlock, rows, images),
                  "checked " + std::to_string(rows) + " rows, 0 differ\n")
            << "order " << c.order << ", " << c.members << " members";
    }
}

// Zeroed members, then the whole set written through the RAID in pieces
// that start and end inside blocks: every P and Q on the members is the
// RAID's own.
TEST_F(RaidPqReference, ParitiesWrittenByTheRaid)
{
    for (const Case& c : kCases) {
        const uint32_t rows = 2 * c.members;
        std::vector<std::unique_ptr<Member>> members;
        if_ptr<IRIO> raid(NewBlockRaidIo(kRaidType6Rs, kBlock, c.order, CBufRef()));
        for (uint32_t m = 0; m < c.members; ++m) {
            members.push_back(std::make_unique<Member>(std::vector<uint8_t>(size_t(rows) * kBlock, 0)));
            ASSERT_TRUE(Append(raid.get(), members.back()->io));
        }
        const auto data = Pattern(size_t(raid->GetSize()), 40 + c.members);
        ASSERT_EQ(data.size(), size_t(rows) * (c.members - 2) * kBlock);
        for (size_t at = 0; at < data.size();) {
            const uint32_t piece = uint32_t(std::min<size_t>(kBlock + 1000, data.size() - at));
            ASSERT_EQ(raid->Write(data.data() + at, int64_t(at), piece, nullptr), piece);
            at += piece;
        }
        std::vector<std::vector<uint8_t>> images;
        for (const auto& member : members) images.push_back(member->object->data);
        const std::string tag = "raid" + std::to_string(c.order) + "x" + std::to_string(c.members);
        EXPECT_EQ(CheckWithReference(tag, uint32_t(c.order), kBlock, rows, images),
                  "checked " + std::to_string(rows) + " rows, 0 differ\n")
            << "order " << c.order << ", " << c.members << " members";
    }
}

}  // namespace
