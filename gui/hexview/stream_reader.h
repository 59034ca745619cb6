// CStreamReader: delivers a range of an object as a stream of blocks of at
// most 128 units, read with whole units on a worker thread into two
// buffers, so the next block is read while the current one is searched.
// Consecutive blocks overlap by the pattern length minus one byte, so a
// match that crosses a boundary is found whole in the later block and no
// match is found twice. The range [from, to] runs backward when to < from.
//
// A read that delivers fewer bytes than asked ends the stream after the
// bytes it did deliver; bytes an earlier block left in the buffer are never
// handed out. Stop may be called from any thread at any time; the reader
// is always stopped before it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/io_status.h"
#include "preview/mt_class.h"

// Kept out of this header: its fields clash with the toolkit's keywords.
class CAEvent;

class CStreamBuffer {
public:
    explicit CStreamBuffer(uint32_t unit);
    ~CStreamBuffer();

    // The consumer is done with the block.
    void release();
    // The worker has filled the block.
    void publish();

    std::unique_ptr<CAEvent> filled;
    std::unique_ptr<CAEvent> free;
    int64_t position = -1;
    int32_t count = 0;
    const uint8_t* data = nullptr;
    int64_t capacity;
    int64_t allocatedSize;
    std::vector<uint8_t> block;
    // Mirrors the filled event for the threads' short polls.
    std::atomic<bool> isFilled{false};
};

class CStreamReader : public __CMTClass<CStreamReader, -1, 1, 1> {
public:
    static constexpr int64_t kBlockUnits = 128;

    CStreamReader();
    ~CStreamReader() override;

    bool start(IRIO* io, uint32_t unit, uint32_t patternLength, int64_t from, int64_t to);
    CStreamBuffer* current();
    CStreamBuffer* next();
    bool isActive() const;
    void stop();
    // Makes this start and every later one fail and cancels a read in
    // progress; never undone. Safe from any thread, before or after start:
    // a cancel that comes before the reader starts is not lost.
    void abandon();

private:
    unsigned readerLoop(void* argument);
    bool fill(CStreamBuffer& buffer);
    CStreamBuffer* waitFilled(int index);

    if_ptr<IRIO> m_io;
    int64_t m_size = 0;
    CRIoStatus m_status;
    std::unique_ptr<CAEvent> m_cancel;
    uint32_t m_unit = 512;
    uint32_t m_patternLength = 0;
    bool m_backward = false;
    int64_t m_from = -1;
    int64_t m_to = -1;
    int64_t m_next = -1;
    bool m_shortRead = false;
    std::unique_ptr<CStreamBuffer> m_buffers[2];
    std::atomic<int> m_current{-1};
    std::unique_ptr<CAEvent> m_stop;
    std::unique_ptr<CAEvent> m_finished;
    // Mirrors of the stop and finished events for the short polls.
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_finishedFlag{true};
    CriticalSection m_lock;
};
