// Walks an enumerator and rebuilds the paths of its entries, for the tests
// that compare a listing with The Sleuth Kit's.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/io/fs_enum.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/utf8_coder.h"
#include "engine/scan/fs_enum_base.h"

namespace enum_tests {

// Infos that answer IRIO with a volume, as a drive's infos do.
class CVolumeInfos final : public CRDynInfos {
public:
    explicit CVolumeInfos(IRIO* io) : CRDynInfos(IID_IRInfos, IID_IRInfosRW), m_io(io) {}
    IRInterface* QueryInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRIO && m_io != nullptr ? m_io->QueryInterface(id) : CRDynInfos::QueryInterface(id);
    }

private:
    IRIO* m_io;
};

struct Listed {
    uint32_t flags = 0;
    int64_t id = 0;
    int64_t parent = 0;
    int64_t size = 0;
    uint32_t attributes = 0;
    uint64_t modified = 0;
    std::string name;
    std::vector<uint8_t> locator;
    int64_t linkId = -1;
    int64_t dataPos = -1;
    uint32_t state = 0;
};

inline std::string Utf8(const char16_t* chars, uint32_t length) { return WideToUtf8String<std::string>(chars, length); }

inline Listed Current(IRFsEnum* e)
{
    const auto* info = static_cast<const SFsEnumInfo*>(e->GetEnumInfo());
    const auto* entry = static_cast<const SFsEnumEntry*>(e->GetEntry());
    const auto* name = static_cast<const SFsEnumName*>(e->GetName());
    Listed l;
    l.flags = entry->flags;
    l.id = entry->id;
    l.parent = entry->parentId;
    l.size = entry->size;
    l.attributes = entry->attributes;
    l.modified = entry->modificationTime;
    if (name->chars != nullptr) l.name = Utf8(name->chars, name->length);
    const auto* locator = static_cast<const uint8_t*>(e->GetLocator());
    l.locator.assign(locator, locator + info->locatorSize);
    l.linkId = e->GetLinkId();
    l.dataPos = e->GetDataPos();
    l.state = e->GetState();
    return l;
}

// Every entry, with a bound against an enumerator that never ends.
inline std::vector<Listed> Walk(IRFsEnum* e, size_t limit = 10000000)
{
    std::vector<Listed> out;
    e->Rewind();
    while (out.size() < limit && e->Next()) out.push_back(Current(e));
    return out;
}

// Reads the data of every file of `files` on a thread of its own, over and
// over (each at least once), while this thread walks the enumerator
// `passes` times: how many of those reads did not give what `read` gave
// for the file before.
template <class Read>
int ReadsThatDifferDuringWalks(IRFsEnum* object, const std::vector<Listed>& files, Read read, int passes)
{
    std::vector<std::invoke_result_t<Read&, const Listed&>> expected;
    for (const Listed& l : files) expected.push_back(read(l));
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        for (size_t round = 0; !stop.load() || round < files.size(); ++round) {
            const size_t i = round % files.size();
            if (read(files[i]) != expected[i]) ++mismatches;
        }
    });
    for (int pass = 0; pass < passes; ++pass) Walk(object);
    stop.store(true);
    reader.join();
    return mismatches.load();
}

// "dir/name" of every entry whose parents lead to the root, by the first
// entry listed under each id.
inline std::string PathOf(const std::map<int64_t, const Listed*>& byId, const Listed& l, int64_t root)
{
    std::string path = l.name;
    int64_t parent = l.parent;
    for (int depth = 0; depth < 4096 && parent != root; ++depth) {
        auto it = byId.find(parent);
        if (it == byId.end()) return "";
        path = it->second->name + "/" + path;
        if (it->second->parent == parent) return "";
        parent = it->second->parent;
    }
    return parent == root ? path : "";
}

inline std::map<int64_t, const Listed*> ById(const std::vector<Listed>& all)
{
    std::map<int64_t, const Listed*> byId;
    for (const Listed& l : all) byId.emplace(l.id, &l);
    return byId;
}

}  // namespace enum_tests
