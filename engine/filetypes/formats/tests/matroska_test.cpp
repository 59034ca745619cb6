#include "engine/filetypes/formats/matroska.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

// An EBML element as writers lay it: the id's bytes, an 8-byte size (all
// ones: unknown, as a live writer leaves the Segment's and a cluster's).
Bytes Ebml(uint32_t id, const Bytes& body, bool unknown = false)
{
    Bytes b;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0) b.push_back(uint8_t(id >> shift));
    b.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) b.push_back(unknown ? 0xFF : uint8_t(body.size() >> shift));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

struct Layout {
    Bytes file;
    std::vector<size_t> blockEnds;  // where each block of the cluster ends
};

// A WebM: the EBML header, then a Segment of an info element and a cluster
// of a timecode and `blocks` simple blocks of coded frames (random bytes).
Layout Webm(bool sized, int blocks = 8)
{
    const Bytes header = Ebml(0x1A45DFA3, Ebml(0x4282, ToBytes("webm")));
    const Bytes info = Ebml(0x1549A966, Ebml(0x2AD7B1, Bytes{0x0F, 0x42, 0x40}));
    Bytes cluster = Ebml(0xE7, Bytes{0});
    std::vector<size_t> inCluster;
    for (int k = 0; k < blocks; ++k) {
        Bytes frame{0x81, 0, uint8_t(k), 0x80};
        const Bytes coded = RandomBytes(700 + 97 * uint64_t(k), 30 + uint32_t(k));
        frame.insert(frame.end(), coded.begin(), coded.end());
        const Bytes block = Ebml(0xA3, frame);
        cluster.insert(cluster.end(), block.begin(), block.end());
        inCluster.push_back(cluster.size());
    }
    Bytes segment = info;
    const Bytes clusterElement = Ebml(0x1F43B675, cluster, !sized);
    segment.insert(segment.end(), clusterElement.begin(), clusterElement.end());
    Layout layout{header, {}};
    const Bytes segmentElement = Ebml(0x18538067, segment, !sized);
    layout.file.insert(layout.file.end(), segmentElement.begin(), segmentElement.end());
    const size_t clusterBody = header.size() + 12 + info.size() + 12;
    for (size_t end : inCluster) layout.blockEnds.push_back(clusterBody + end);
    return layout;
}

TEST(MatroskaParser, EndsAtTheSegmentsSizeOrAfterTheLastElement)
{
    const Bytes sized = Webm(true).file;
    ExpectEndsAt(CreateParserMatroska, sized, sized.size());
    // A live writer's file: neither the Segment's nor the cluster's size
    // known, the file ends where no element follows.
    const Bytes live = Webm(false).file;
    ExpectEndsAt(CreateParserMatroska, live, live.size());
    // (the EBML header takes 26 bytes, the Segment's own 12)
    ExpectEachEndUnknown(CreateParserMatroska, {
                                                   {"no Segment after the header", Damaged(sized, 26, 0x55)},
                                                   {"no element at the Segment's start", Damaged(sized, 26 + 12, 0x00)},
                                               });
}

// A file whose frames were overwritten after a point (random bytes in their
// place): the walk breaks off where the block the cut fell in ends, the
// file cut there; its stated Segment size is no length.
TEST(MatroskaParser, AFileCutInsideItsFramesBreaksOffAfterTheBlockTheCutFellIn)
{
    const Layout layout = Webm(true);
    for (size_t block : {2u, 5u}) {
        const size_t cut = layout.blockEnds[block] - 300;
        SCOPED_TRACE(cut);
        Bytes data(layout.file.begin(), layout.file.begin() + ptrdiff_t(cut));
        const Bytes after = RandomBytes(40000, 77);
        data.insert(data.end(), after.begin(), after.end());
        const FeedResult r = ExpectSplitInvariant(Maker(CreateParserMatroska), kType, data);
        EXPECT_EQ(r.answer, kFeedStop);
        EXPECT_EQ(r.fileSize, layout.blockEnds[block]);
        EXPECT_EQ(r.typeId, kType);
        std::unique_ptr<CRFTParser> parser(CreateParserMatroska(nullptr, CBufRef(), 0));
        parser->typeId = kType;
        parser->Feed(0, CBufRef(static_cast<const void*>(data.data()), uint32_t(data.size())));
        EXPECT_TRUE(parser->endCut);
        EXPECT_LT(parser->verifiedEnd, cut) << "the last block's body is claimed, not checked";
    }
}

}  // namespace
