#include "engine/io/vfs_registry.h"

#include <utility>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/spin_lock.h"

namespace {

class VfsRegistry {
public:
    ~VfsRegistry() { ReleaseAll(); }

    bool Add(IRVfs* vfs) noexcept
    {
        ScopedSpinLock lock(&m_lock);
        return m_entries.Append(vfs);
    }

    IRVfs* Take(IRVfs* registered) noexcept
    {
        ScopedSpinLock lock(&m_lock);
        for (uint32_t i = 0; i < m_entries.Count(); ++i) {
            if (m_entries[i] == registered) return static_cast<IRVfs*>(registered->AddRefInterface(registered));
        }
        return nullptr;
    }

    void ReleaseAll() noexcept
    {
        // The references are given back outside the lock: a VFS's
        // destruction may use the registry itself.
        CADynArray<IRVfs*> taken;
        {
            ScopedSpinLock lock(&m_lock);
            taken = std::move(m_entries);
        }
        for (uint32_t i = 0; i < taken.Count(); ++i) taken[i]->Release();
    }

private:
    SpinLockWord m_lock{0};
    CADynArray<IRVfs*> m_entries;
};

VfsRegistry& Registry() noexcept
{
    static VfsRegistry registry;
    return registry;
}

}  // namespace

bool RegisterVfs(IRVfs* vfs) noexcept
{
    if (vfs == nullptr) return false;
    if (!Registry().Add(vfs)) {
        vfs->Release();
        return false;
    }
    return true;
}

IRVfs* GetRegisteredVfs(void* context, IRVfs* registered) noexcept
{
    (void)context;
    if (registered == nullptr) return nullptr;
    return Registry().Take(registered);
}

void ResetVfsRegistryForTest() noexcept { Registry().ReleaseAll(); }
