// The HFS Plus B-tree node check: descriptor rules, offset tables and the
// sizes tried.
#include "engine/io/hfs_node_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// A node of `size` bytes at the start of a buffer of `length` bytes: kind,
// height and the offsets (records then the free-space offset).
std::vector<uint8_t> Node(size_t length, uint32_t size, int8_t kind, uint8_t height, std::vector<uint16_t> offsets)
{
    std::vector<uint8_t> b(length, 0);
    b[8] = uint8_t(kind);
    b[9] = height;
    Put16(b, 10, uint16_t(offsets.size() - 1));
    for (size_t i = 0; i < offsets.size(); ++i) Put16(b, size - 2 - 2 * i, offsets[i]);
    return b;
}

TEST(CheckHfsNodeSize, Cases)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> buffer;
        uint32_t answer;
    } cases[] = {
        {"empty node", Node(512, 512, 1, 0, {14}), 512},
        {"leaf of 4096", Node(4096, 4096, -1, 1, {14, 100, 300, 500}), 4096},
        {"leaf of 4096 in a bigger buffer", Node(8192, 4096, -1, 1, {14, 100, 300, 500}), 4096},
        {"leaf of 4096 in 4095 bytes",
         [] {
             std::vector<uint8_t> b = Node(4096, 4096, -1, 1, {14, 100, 300, 500});
             b.pop_back();
             return b;
         }(),
         0},
        {"header node with height 1", Node(512, 512, 1, 1, {14}), 0},
        {"index node with height 0", Node(512, 512, 0, 0, {14}), 0},
        {"leaf with height 2", Node(512, 512, -1, 2, {14}), 0},
        {"kind 3", Node(512, 512, 3, 0, {14}), 0},
        {"kind -2", Node(512, 512, -2, 0, {14}), 0},
        {"2048 is never tried", Node(2048, 2048, 1, 0, {14}), 0},
        {"below 512", Node(511, 511, 1, 0, {14}), 0},
        {"equal neighbours", Node(512, 512, 1, 0, {14, 20, 20}), 0},
        {"offset into the table", Node(512, 512, 1, 0, {14, 510}), 0},
        {"4096 node whose 512 tail is valid",
         [] {
             std::vector<uint8_t> b = Node(8192, 4096, -1, 1, {14, 100});
             Put16(b, 510, 14);
             Put16(b, 10, 0);
             return b;
         }(),
         512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckHfsNodeSize(c.buffer.data(), uint32_t(c.buffer.size())), c.answer) << c.what;

    std::vector<uint8_t> reserved = Node(512, 512, 1, 0, {14});
    reserved[13] = 1;
    EXPECT_EQ(CheckHfsNodeAtSize(reserved.data(), 512), kHfsNotANode);
    EXPECT_EQ(CheckHfsNodeAtSize(nullptr, 512), kHfsNotANode);
}

TEST(CheckHfsNodeAtSize, HugeRecordCountStaysInsideTheNode)
{
    // A node of exactly 512 bytes on the heap (ASan catches any read
    // beyond it) whose record count needs a table longer than the node.
    std::vector<uint8_t> b = Node(512, 512, 1, 0, {14});
    Put16(b, 10, 0xFFFF);
    EXPECT_EQ(CheckHfsNodeAtSize(b.data(), 512), kHfsNotThisSize);
    Put16(b, 10, 3);
    Put16(b, 508, 9);  // second entry below 14
    EXPECT_EQ(CheckHfsNodeAtSize(b.data(), 512), kHfsNotThisSize);
}

}  // namespace
