// CProgressHolder: the engine progress interface a task's body waits on,
// held with a reference of its own under a critical section, so that the
// user-interface thread (the poller's updateProgress, cancel) reaches it
// only while the task thread has not yet released it.
#pragma once

#include <cstdint>

#include "engine/drives/simple_progress.h"
#include "engine/runtime/critical_section.h"

class CProgressHolder {
public:
    CProgressHolder() = default;
    ~CProgressHolder() { clear(); }
    CProgressHolder(const CProgressHolder&) = delete;
    CProgressHolder& operator=(const CProgressHolder&) = delete;

    // Holds the interface (its reference is taken over), releasing the
    // previous one; null empties the holder.
    void store(IRProgressSimple* progress);
    void clear() { store(nullptr); }
    bool isEmpty();
    // The total progress, 0 to 65535; false when the holder is empty.
    bool totalProgress(uint16_t& out);
    // DI_SIZE of the held interface (the bytes of the current region a scan
    // has read); false when empty or absent.
    bool doneSize(int64_t& out);
    // The interface's own answer to a query, with a new reference.
    IRInterface* query(InterfaceId id);
    // Sets the held interface's cancel flag; false when empty.
    bool stop();

private:
    CriticalSection m_lock;
    IRProgressSimple* m_progress = nullptr;
};
