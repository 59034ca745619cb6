// A detailed scan of a byte vector with the known-file-type scanner alone:
// every find by its position, with its length, type and how its end was
// found.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_type_array.h"
#include "scan_test_support.h"

namespace scan_tests {

struct Found {
    int64_t length;
    uint16_t end;  // how the end was found: the low three bits of the flags
    uint32_t type = 0;
};

inline std::map<int64_t, Found> ScanFound(const std::vector<uint8_t>& bytes)
{
    std::map<int64_t, Found> found;
    if_ptr<IRIO> io(new CTestIo(bytes));
    if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
    if_ptr<IRScanning> scanning(Part<IRScanning>(object.get(), IID_IRScanning));
    EXPECT_TRUE(scanning->ScanObject(io.get(), 0, -1, kScannerKindFileTypes, nullptr, nullptr));
    if_ptr<IRScanItems> items(Part<IRScanItems>(object.get(), IID_IRScanItems));
    CScanGroupInt* group = items->FindGroup(kFileTypeGroupId);
    if (group == nullptr) return found;
    for (uint32_t i = 0; i < group->GetCount(); ++i) {
        uint8_t info[kFileTypeInfoSize];
        if (!group->GetItemInfo(i, CBufRef(info, sizeof info))) continue;
        uint16_t flags;
        uint32_t type;
        std::memcpy(&type, info + kFileTypeInfoTypeId, 4);
        std::memcpy(&flags, info + kFileTypeInfoFlags, 2);
        found[group->GetItemOffset(i)] = Found{group->GetItemSize(i), uint16_t(flags & 7), type};
    }
    return found;
}

// The name of a registered type in ASCII, "" for an id no type has.
inline std::string TypeName(uint32_t id)
{
    const CRFileType* type = FindFileType(id);
    if (type == nullptr) return std::string();
    char16_t name[256] = {};
    type->GetName(name, 256);
    return std::string(name, name + std::char_traits<char16_t>::length(name));
}

}  // namespace scan_tests
