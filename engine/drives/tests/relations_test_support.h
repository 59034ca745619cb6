// A drive array filled with plain definitions, and readers of the relation
// lists of its entries, for the relations tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/relations_calc.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_writer.h"

namespace rel_test {

using Indices = std::vector<uint32_t>;

// A key info of the tests, and a second one.
constexpr InfoId kKeyA = MakeInfoId("TEST", 1);
constexpr InfoId kKeyB = MakeInfoId("TEST", 2);

struct Rule {
    InfoId id;
    int32_t value;
    bool operator==(const Rule&) const = default;
};

// Lays each rule out as 12 bytes, the 8-byte id before the 4-byte value, with nothing between
// records. Two rules give 24 bytes, while a length such as 30 holds no whole number of records.
inline std::vector<uint8_t> RulesBytes(const std::vector<Rule>& rules)
{
    CTypedArray<> bytes;
    ByteWriter writer(bytes);
    for (const Rule& rule : rules) {
        writer.WriteU64(rule.id);
        writer.WriteI32(rule.value);
    }
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

// A definition under construction.
class Def {
public:
    explicit Def(uint32_t type, uint32_t flags = 0) : m_infos(CreateObjInfos(type, flags, nullptr)) {}

    // The setters return the object itself, so calls can be chained on a temporary inside the Add
    // call. The reference must not be kept past that statement when the Def has no name.
    Def& Dword(InfoId id, uint32_t value, uint32_t valueFlags = 0)
    {
        SetInfoDword(m_infos.get(), id, &value, valueFlags);
        return *this;
    }
    Def& List(InfoId id, const Indices& indices)
    {
        SetInfoIndexList(m_infos.get(), id, indices.data(), uint32_t(indices.size()), 0, 0);
        return *this;
    }
    // Stores the info with no bytes, for marks such as DI_VIRTUAL that take effect by being
    // present.
    Def& Empty(InfoId id)
    {
        m_infos->SetInfo(id, CBufRef(), 0, 0);
        return *this;
    }
    Def& Rules(const std::vector<Rule>& rules)
    {
        std::vector<uint8_t> bytes = RulesBytes(rules);
        m_infos->SetInfo(DI_REL_RULES, CBufRef(bytes.data(), uint32_t(bytes.size())), 0, 0);
        return *this;
    }
    IRInfosRW* get() const { return m_infos.get(); }

private:
    if_ptr<IRInfosRW> m_infos;
};

inline Indices ToVector(const CADynArray<uint32_t>& list) { return Indices(list.begin(), list.end()); }

// A drive array and access to its entries.
class ArrayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        array.attach(CreateDriveArray());
        ASSERT_TRUE(array);
    }
    void TearDown() override { array.reset(); }

    // Index -1 has the array choose the place, and the result is the index the other helpers take.
    // EXPECT_GE reports a negative result but lets the test run on, with -1 returned as
    // 0xFFFFFFFF.
    uint32_t Add(const Def& def)
    {
        const int32_t index = array->SetDrive(def.get(), -1, nullptr);
        EXPECT_GE(index, 0);
        return uint32_t(index);
    }
    // Entries that play no part: plain devices without rules or keys.
    void AddFillers(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) Add(Def(0, 0x10));
    }
    bool Present(uint32_t index)
    {
        if_ptr<IRInterface> entry(array->GetObject(nullptr, int32_t(index), IID_IRDriveRelsDBase));
        return bool(entry);
    }
    if_ptr<IRInfosRW> Infos(uint32_t index)
    {
        // The interface id and the type in the cast belong together; changing one alone would make
        // the pointer wrong.
        return if_ptr<IRInfosRW>(static_cast<IRInfosRW*>(array->GetObject(nullptr, int32_t(index), IID_IRInfosRW)));
    }
    if_ptr<IRDriveRelsDBase> Dbase(uint32_t index)
    {
        return if_ptr<IRDriveRelsDBase>(
            static_cast<IRDriveRelsDBase*>(array->GetObject(nullptr, int32_t(index), IID_IRDriveRelsDBase)));
    }
    // The list as the entry's info set holds it.
    Indices Stored(uint32_t index, InfoId id)
    {
        CADynArray<uint32_t> list;
        if_ptr<IRInfosRW> infos = Infos(index);
        if (infos) ReadInfoIndexList(infos.get(), id, list);
        return ToVector(list);
    }
    // The list as the database holds it; checked to agree with the infos.
    Indices Rel(uint32_t index, InfoId id)
    {
        if_ptr<IRDriveRelsDBase> db = Dbase(index);
        // A missing entry gives the same empty list as an entry without relations; Present tells
        // the two apart.
        if (!db) return {};
        Indices list = ToVector(*db->GetList(id));
        // Compares order as well as content, so the two copies of a list must match element by
        // element. Tests that do not depend on the order sort the returned list.
        EXPECT_EQ(list, Stored(index, id)) << "entry " << index;
        return list;
    }
    // ASSERT_TRUE ends this helper, not the test that called it, so a failure here is recorded
    // while the caller goes on.
    void SetList(uint32_t index, InfoId id, const Indices& indices)
    {
        if_ptr<IRInfosRW> infos = Infos(index);
        ASSERT_TRUE(infos);
        ASSERT_TRUE(SetInfoIndexList(infos.get(), id, indices.data(), uint32_t(indices.size()), 0, 0));
    }
    void DeleteList(uint32_t index, InfoId id)
    {
        if_ptr<IRInfosRW> infos = Infos(index);
        ASSERT_TRUE(infos);
        infos->DeleteInfo(id, 0, 0);
    }
    // A null info set at an existing index takes the entry out.
    void Remove(uint32_t index) { array->SetDrive(nullptr, int32_t(index), nullptr); }

    if_ptr<IRDriveArray> array;
};

}  // namespace rel_test
