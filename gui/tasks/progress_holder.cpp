/*
 * Keeps one reference to a progress interface and lets threads use it only under the holder's
 * lock. store swaps the pointer, while the other methods test it and call through it without
 * leaving the lock, so a concurrent store cannot release the object in the middle of a call.
 */
#include "gui/tasks/progress_holder.h"

#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"

namespace {

class SectionLock {
public:
    explicit SectionLock(CriticalSection& section) : m_section(section) { m_section.lock(); }
    ~SectionLock() { m_section.unlock(); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    CriticalSection& m_section;
};

}  // namespace

void CProgressHolder::store(IRProgressSimple* progress)
{
    IRProgressSimple* old = nullptr;
    {
        SectionLock lock(m_lock);
        old = m_progress;
        m_progress = progress;
    }
    // Released outside the lock, so a destructor this may trigger never runs while other threads
    // wait for the holder.
    if (old != nullptr) old->Release();
}

bool CProgressHolder::isEmpty()
{
    SectionLock lock(m_lock);
    return m_progress == nullptr;
}

bool CProgressHolder::totalProgress(uint16_t& out)
{
    SectionLock lock(m_lock);
    if (m_progress == nullptr) return false;
    out = m_progress->GetTotalProgress();
    return true;
}

bool CProgressHolder::doneSize(int64_t& out)
{
    SectionLock lock(m_lock);
    if (m_progress == nullptr) return false;
    uint64_t size = 0;
    // On failure the caller's value is left unchanged.
    if (!QueryInfoQword(m_progress, DI_SIZE, size)) return false;
    out = static_cast<int64_t>(size);
    return true;
}

IRInterface* CProgressHolder::query(InterfaceId id)
{
    SectionLock lock(m_lock);
    return m_progress == nullptr ? nullptr : m_progress->QueryInterface(id);
}

bool CProgressHolder::stop()
{
    SectionLock lock(m_lock);
    if (m_progress == nullptr) return false;
    m_progress->Cancel();
    return true;
}
