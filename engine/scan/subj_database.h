// The plug-in registries: ordered lists of plug-ins by priority (ascending;
// equal priorities keep the order they were added in), one process-wide
// instance each for the scan plug-ins and the analyze plug-ins, made on
// first use. They do not own the plug-ins. Registration runs once on the
// start-up thread (the libraries add their steps to the engine start-up's
// scan-handler list); afterwards the registries are only read, so they have
// no lock.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/scan/plugin_contracts.h"

template <class T>
class CTSubjDatabaseDecl {
public:
    virtual uint32_t GetCount() noexcept = 0;
    // The plug-in at the index, null when the index is not below the count.
    virtual T* Get(uint32_t index) noexcept = 0;
    // Inserts after every entry of a priority at or below this one; false
    // for a null plug-in.
    virtual bool Add(T* plugin, int32_t priority) noexcept = 0;

protected:
    ~CTSubjDatabaseDecl() = default;
};

template <class T>
class CTSubjDatabaseImp final : public CTSubjDatabaseDecl<T> {
public:
    uint32_t GetCount() noexcept override { return m_entries.Count(); }
    T* Get(uint32_t index) noexcept override { return index < GetCount() ? m_entries[index].plugin : nullptr; }
    bool Add(T* plugin, int32_t priority) noexcept override
    {
        if (plugin == nullptr) return false;
        uint32_t at = 0;
        while (at < m_entries.Count() && m_entries[at].priority <= priority) ++at;
        const Entry entry{plugin, priority};
        return m_entries.InsertItems(&entry, at, 1);
    }
    // Test hook: forgets every entry.
    void ClearForTest() noexcept { m_entries.RemoveAll(); }

private:
    struct Entry {
        T* plugin;
        int32_t priority;
    };
    CADynArray<Entry> m_entries;
};

CTSubjDatabaseImp<CRScanHandler>& GetScanHandlerDatabase() noexcept;
CTSubjDatabaseImp<CRAnalyzeHandler>& GetAnalyzeHandlerDatabase() noexcept;

// Priorities of the built-in plug-ins.
constexpr int32_t kScanPriorityFileSystems = 0;
constexpr int32_t kScanPriorityFileTypes = 16;
