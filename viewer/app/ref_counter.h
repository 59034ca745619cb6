// CRefCounter: the counted base of the previewed-file sources. A new object
// holds one reference (its creator's); Release deletes it at 0 or below.
// Counting is interlocked, so references may move between threads; the
// object dies on the thread that drops the last one.
#pragma once

#include <atomic>
#include <cstdint>

class CRefCounter {
public:
    CRefCounter() noexcept = default;
    CRefCounter(const CRefCounter&) = delete;
    CRefCounter& operator=(const CRefCounter&) = delete;

    virtual ~CRefCounter() = default;
    virtual int32_t AddRef() noexcept { return m_count.fetch_add(1, std::memory_order_acq_rel) + 1; }
    virtual int32_t Release() noexcept
    {
        const int32_t left = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left <= 0) delete this;
        return left;
    }

private:
    std::atomic<int32_t> m_count{1};
};
