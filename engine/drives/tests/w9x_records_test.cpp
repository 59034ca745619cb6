#include "engine/drives/w9x_records.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/drives/tests/w9x_test_support.h"
#include "platform/win32/volume_api.h"

namespace {

using w9x_test::IosRecord;
using w9x_test::RecordSpec;

TEST(W9xRecords, ReadPhysicalAndLogicalDeviceRecords)
{
    RecordSpec spec;
    spec.bytesPerSector = 256;  // taken as 512
    spec.bus = 1;
    spec.typeOrLetter = 5;
    spec.biosUnit = 0x81;
    spec.vendor = "VENDORXY";
    spec.product = "PRODUCT";
    spec.deviceName = "ESDI_506";
    const auto bytes = IosRecord(spec);
    IosDeviceRecord r;
    ASSERT_TRUE(ParseIosDeviceRecord(bytes.data(), uint32_t(bytes.size()), &r));
    EXPECT_TRUE(r.physical);
    EXPECT_EQ(r.bytesPerSector, 512u);
    EXPECT_EQ(r.bus, 1u);
    EXPECT_EQ(r.deviceType, 5u);
    EXPECT_EQ(r.biosUnit, 0x81u);
    EXPECT_EQ(r.geometry.heads, 16u);
    EXPECT_EQ(r.geometry.cylinders, 100u);
    EXPECT_EQ(r.geometry.sectorsPerTrack, 63u);
    EXPECT_EQ(r.geometry.revision, 0x21u);
    EXPECT_EQ(std::string(r.vendor), "VENDORXY");
    EXPECT_EQ(std::string(r.product), "PRODUCT");
    EXPECT_EQ(std::string(r.deviceName), "ESDI_506");
    EXPECT_EQ(r.hostAdapter, 2u);
    EXPECT_EQ(r.targetId, 5u);
    EXPECT_EQ(r.lun, 1u);

    RecordSpec logical;
    logical.physical = false;
    logical.typeOrLetter = 2;
    logical.partitionStart = 0x3F;
    logical.partitionType = 0x0C;
    const auto lbytes = IosRecord(logical);
    ASSERT_TRUE(ParseIosDeviceRecord(lbytes.data(), uint32_t(lbytes.size()), &r));
    EXPECT_FALSE(r.physical);
    EXPECT_EQ(r.letter, 2u);
    EXPECT_EQ(r.partitionStart, 0x3Fu);
    EXPECT_EQ(r.partitionType, 0x0Cu);

    EXPECT_FALSE(ParseIosDeviceRecord(bytes.data(), kIosDeviceRecordSize - 1, &r));
    Int13DriveParams p;
    EXPECT_FALSE(ParseInt13DriveParams(bytes.data(), kInt13DriveParamsSize - 1, &p));
}

TEST(W9xRecords, DeviceTypesBusesAndDriveTypesMap)
{
    const std::pair<uint8_t, uint32_t> types[] = {{0, 1}, {4, 2},  {5, 3}, {7, 4}, {0x84, 4},
                                                  {8, 5}, {10, 6}, {1, 0}, {6, 0}, {0xFF, 0}};
    for (const auto& [type, kind] : types) {
        IosDeviceRecord r;
        r.physical = true;
        r.deviceType = type;
        EXPECT_EQ(IosDriveKind(r), kind) << int(type);
    }
    const std::pair<uint8_t, uint32_t> buses[] = {{0x81, 2}, {0, 1},  {0x80, 1},  {1, 3}, {2, 4},
                                                  {3, 10},   {4, 11}, {0x84, 11}, {5, 0}, {0x7F, 0}};
    for (const auto& [bus, engine] : buses) EXPECT_EQ(IosBusToEngineBus(bus), engine) << int(bus);
    const std::pair<uint32_t, uint32_t> drives[] = {{DRIVE_REMOVABLE, 6},  {DRIVE_FIXED, 1},  {DRIVE_CDROM, 3},
                                                    {DRIVE_RAMDISK, 7},    {DRIVE_REMOTE, 0}, {DRIVE_UNKNOWN, 0},
                                                    {DRIVE_NO_ROOT_DIR, 0}};
    for (const auto& [type, kind] : drives) EXPECT_EQ(DriveTypeToW9xKind(type), kind) << type;
    EXPECT_EQ(LogicalDriveKind(26), 0u);
    const std::pair<uint16_t, int32_t> ports[] = {{0x1F0, 0}, {0x170, 1}, {0x1E8, 2}, {0x168, 3}, {0x3F6, -1}};
    for (const auto& [port, channel] : ports) EXPECT_EQ(IdeChannelOfPort(port), channel) << port;
}

TEST(W9xRecords, DevNodeConfigurationReadsPortsAndInterrupts)
{
    uint8_t bytes[kDevNodeConfigSize] = {};
    bytes[92] = 1;
    bytes[94] = 0x70;
    bytes[95] = 0x01;
    bytes[174] = 1;
    DevNodeConfig config;
    ASSERT_TRUE(ParseDevNodeConfig(bytes, sizeof bytes, &config));
    EXPECT_EQ(config.portCount, 1u);
    EXPECT_EQ(config.firstPort, 0x170u);
    EXPECT_EQ(config.irqCount, 1u);
    EXPECT_FALSE(ParseDevNodeConfig(bytes, sizeof bytes - 1, &config));
}

}  // namespace
