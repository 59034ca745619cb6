// A real engine drive array with small fake entries, handed to the drive
// list manager for one test, and a fake volume lookup by mount path.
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
#include "gui/tasks/drive_list_manager.h"
#include "gui/tasks/drive_properties.h"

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
        array.attach(CreateDriveArray());
        ASSERT_TRUE(array);
        CDriveListManager::instance().setDriveArrayForTest(array.get());
        mounts().clear();
        setVolumeForPathLookup(&lookup);
    }
    void TearDown() override
    {
        setVolumeForPathLookup(nullptr);
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        array.reset();
    }

    int add(const Entry& entry)
    {
        if_ptr<IRInfosRW> definition(CreateObjInfos(entry.kind, 0, entry.name));
        auto putList = [&](InfoId id, const std::vector<uint32_t>& values) {
            if (!values.empty())
                definition->SetInfo(id, CBufRef(const_cast<uint32_t*>(values.data()), uint32_t(values.size() * 4)), 0, 0);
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

    // Mount path -> drive index, the longest leading part winning.
    static std::vector<std::pair<QString, int>>& mounts()
    {
        static std::vector<std::pair<QString, int>> table;
        return table;
    }
    static int lookup(IRDriveArray*, IRVfs*, const QString& path)
    {
        int best = -1;
        qsizetype bestLength = -1;
        for (const auto& [mount, index] : mounts()) {
            const bool holds = path == mount || path.startsWith(mount + QLatin1Char('/'));
            if (holds && mount.size() > bestLength) {
                best = index;
                bestLength = mount.size();
            }
        }
        return best;
    }

    if_ptr<IRDriveArray> array;
};

}  // namespace drive_fixture
