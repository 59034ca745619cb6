// Atomic operations on 32-bit words. Every operation is a full barrier
// (sequentially consistent). A word that several threads touch is declared as
// an AtomicWord (std::atomic<uint32_t>), so the type itself keeps plain loads
// and stores of it from slipping past the atomic operations; the operations
// take its address, matching the Windows interlocked calls they stand in for.
#pragma once

#include <atomic>
#include <cstdint>

using AtomicWord = std::atomic<uint32_t>;
static_assert(sizeof(AtomicWord) == 4, "an atomic word must stay one 32-bit word");
static_assert(AtomicWord::is_always_lock_free);

// Each is one locked instruction on x86, which is also a full barrier;
// they are inline, as the engine's locks and reference counts take them
// on every message an object answers.

// Adds one and answers the new value (wraps from 0xFFFFFFFF to 0).
inline uint32_t AtomicIncrement(AtomicWord* word) noexcept { return word->fetch_add(1, std::memory_order_seq_cst) + 1; }

// Stores value and answers the previous value.
inline uint32_t AtomicExchange(AtomicWord* word, uint32_t value) noexcept
{
    return word->exchange(value, std::memory_order_seq_cst);
}

// Stores value only when the word equals comparand; always answers the value
// the word held before the call.
inline uint32_t AtomicCompareExchange(AtomicWord* word, uint32_t value, uint32_t comparand) noexcept
{
    // On failure compare_exchange_strong writes the current value into
    // comparand; on success comparand already holds the previous value.
    word->compare_exchange_strong(comparand, value, std::memory_order_seq_cst);
    return comparand;
}
