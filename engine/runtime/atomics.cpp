#include "engine/runtime/atomics.h"

// Sequentially consistent read-modify-write operations: on x86 each is one
// locked instruction, which is also a full barrier.

uint32_t AtomicIncrement(AtomicWord* word) noexcept { return word->fetch_add(1, std::memory_order_seq_cst) + 1; }

uint32_t AtomicExchange(AtomicWord* word, uint32_t value) noexcept
{
    return word->exchange(value, std::memory_order_seq_cst);
}

uint32_t AtomicCompareExchange(AtomicWord* word, uint32_t value, uint32_t comparand) noexcept
{
    // On failure compare_exchange_strong writes the current value into
    // comparand; on success comparand already holds the previous value.
    word->compare_exchange_strong(comparand, value, std::memory_order_seq_cst);
    return comparand;
}
