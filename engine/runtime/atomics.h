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

// Adds one and answers the new value (wraps from 0xFFFFFFFF to 0).
uint32_t AtomicIncrement(AtomicWord* word) noexcept;

// Stores value and answers the previous value.
uint32_t AtomicExchange(AtomicWord* word, uint32_t value) noexcept;

// Stores value only when the word equals comparand; always answers the value
// the word held before the call.
uint32_t AtomicCompareExchange(AtomicWord* word, uint32_t value, uint32_t comparand) noexcept;
