// A real engine drive array with small fake entries, handed to the drive
// list manager for one test; volumes get mount points for the engine's own
// lookup of the volume that holds a path.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"

#include <cstring>
#include <string>

namespace drive_fixture {

struct Entry {
    uint32_t kind = 0;
    const char16_t* name = nullptr;
    std::vector<uint32_t> parents;
    std::vector<uint32_t> computers;
    int64_t offset = -1;  // DI_PART_PAR_OFS, -1 none
    int64_t size = -1;    // DI_SIZE, -1 none
    int computerType = -1;
};

class DriveArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The array holds only what the test adds: a computer it defines is
        // not filled with this machine's drives, whichever test of the
        // process installed the local computer makers before.
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
        SetComputerObjectMaker(ComputerMakerKind::Local9x, nullptr);
        array.attach(CreateDriveArray());
        ASSERT_TRUE(array);
        CDriveListManager::instance().setDriveArrayForTest(array.get());
    }
    void TearDown() override
    {
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        array.reset();
    }

    int add(const Entry& entry)
    {
        if_ptr<IRInfosRW> definition(CreateObjInfos(entry.kind, 0, entry.name));
        auto putList = [&](InfoId id, const std::vector<uint32_t>& values) {
            if (!values.empty())
                definition->SetInfo(id, CBufRef(const_cast<uint32_t*>(values.data()), uint32_t(values.size() * 4)), 0,
                                    0);
        };
        putList(DI_PARENTS, entry.parents);
        putList(DI_COMPUTERS, entry.computers);
        if (entry.offset >= 0) {
            uint64_t value = uint64_t(entry.offset);
            SetInfoQword(definition.get(), DI_PART_PAR_OFS, &value);
        }
        if (entry.size >= 0) {
            uint64_t value = uint64_t(entry.size);
            SetInfoQword(definition.get(), DI_SIZE, &value);
        }
        if (entry.computerType >= 0) {
            uint32_t value = uint32_t(entry.computerType);
            SetInfoDword(definition.get(), DI_COMPUTER_TYPE, &value);
        }
        return array->SetDrive(definition.get(), -1, nullptr);
    }
    if_ptr<IRInfosRW> live(int index)
    {
        return if_ptr<IRInfosRW>(static_cast<IRInfosRW*>(array->GetObject(nullptr, index, IID_IRInfosRW)));
    }
    void putList(int index, InfoId id, std::initializer_list<uint32_t> values)
    {
        std::vector<uint32_t> items(values);
        live(index)->SetInfo(id, CBufRef(items.data(), uint32_t(items.size() * 4)), 0, 0);
    }

    void putDword(int index, InfoId id, uint32_t value) { SetInfoDword(live(index).get(), id, &value); }
    void putText(int index, InfoId id, const std::u16string& text)
    {
        live(index)->SetInfo(id, CBufRef(const_cast<char16_t*>(text.c_str()), uint32_t((text.size() + 1) * 2)), 0, 0);
    }
    // DI_RECOGNIZED: boot records, files, estimated size.
    void putRecognized(int index, uint32_t boots, uint32_t files, int64_t size)
    {
        uint8_t record[16];
        std::memcpy(record, &boots, 4);
        std::memcpy(record + 4, &files, 4);
        std::memcpy(record + 8, &size, 8);
        live(index)->SetInfo(DI_RECOGNIZED, CBufRef(record, 16), 0, 0);
    }

    // Gives each volume (kind 17 of the local computer) its mount point
    // (DI_MOUNTPOINTS, a list of zero-ended texts).
    void setMounts(const std::vector<std::pair<QString, int>>& table)
    {
        for (const auto& [mount, index] : table) {
            std::u16string points(reinterpret_cast<const char16_t*>(mount.utf16()), size_t(mount.size()));
            points.push_back(0);
            points.push_back(0);
            live(index)->SetInfo(DI_MOUNTPOINTS, CBufRef(points.data(), uint32_t(points.size() * 2)), 0, 0);
        }
    }

    if_ptr<IRDriveArray> array;
};

}  // namespace drive_fixture
