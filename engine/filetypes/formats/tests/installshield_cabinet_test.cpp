/*
 * Writes a descriptor's offset and size into an otherwise random cabinet header and checks which
 * pairs CheckInstallShieldCabinet accepts.
 */
#include "engine/filetypes/formats/installshield_cabinet.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

Bytes Cabinet(uint32_t offset, uint32_t size, uint32_t seed = 69)
{
    Bytes b = RandomBytes(64, seed);
    std::memcpy(b.data(), "ISc(", 4);
    Put32(b, 12, offset);
    Put32(b, 16, size);
    return b;
}

TEST(InstallShieldCabinetCheck, ADescriptorAfterTheHeaderOfATablesSize)
{
    // The size field ends at byte 20, so offset 20 is the first one clear of the header and 16
    // falls on the size field itself. A cut to 19 bytes loses that field's last byte.
    const HeadCase cases[] = {
        {"a descriptor at 512", Cabinet(0x200, 0x2F4C), true},
        {"right after the header", Cabinet(20, 0x1000), true},
        {"inside the header", Cabinet(16, 0x1000), false},
        {"of no size", Cabinet(0x200, 0), false},
        {"of 64 MiB", Cabinet(0x200, 64u << 20), false},
        {"at 64 MiB", Cabinet(64u << 20, 0x1000), false},
        {"random bytes", Cabinet(0xB7C4D0E1, 0x93A14C2F), false},
        {"a cut header", Cut(Cabinet(0x200, 0x1000), 19), false},
    };
    ExpectHeadChecks(CheckInstallShieldCabinet, cases);
}

}  // namespace
