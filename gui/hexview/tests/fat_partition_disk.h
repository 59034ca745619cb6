// The viewer's tests over a real partitioned disk: a 16 MiB image that
// sfdisk gives one partition at sector 2048, holding a FAT12 file system
// made by mkfs.vfat, added to the drive array as a physical disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/drives/tests/partition_test_support.h"

namespace hexview_test {

class FatPartitionDisk : public part_test::PartitionFixture {
protected:
    // Makes the image `name` and finds its one partition: `part` is its row
    // in the array and `io` its bytes.
    void MakeDisk(const std::string& name, part_test::FoundPartition& part, if_ptr<IRIO>& io)
    {
        const std::string path = NewImage(name, 16 << 20);
        ASSERT_EQ(0, std::system(("printf 'label: dos\\nstart=2048, size=16384, type=6\\n' | sfdisk -q '" + path +
                                  "' >/dev/null 2>&1")
                                     .c_str()));
        ASSERT_EQ(0, std::system(("mkfs.vfat -F 12 --offset 2048 '" + path + "' 8192 >/dev/null 2>&1").c_str()));
        const uint32_t disk = AddDisk(path);
        Rescan(disk);
        const std::vector<part_test::FoundPartition> parts = Partitions(disk);
        ASSERT_EQ(parts.size(), 1u);
        part = parts[0];
        io = if_ptr<IRIO>(static_cast<IRIO*>(array->GetObject(nullptr, int32_t(part.index), IID_IRIO)));
        ASSERT_TRUE(io);
    }
};

}  // namespace hexview_test
