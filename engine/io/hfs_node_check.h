// Whether a block of raw bytes begins with a node of an HFS Plus B-tree,
// and at which node size. Reads only the caller's buffer (big-endian
// fields), keeps no state and allocates nothing, so any thread may call it.
#pragma once

#include <cstdint>

// Answers of CheckHfsNodeAtSize.
constexpr uint32_t kHfsNotANode = 0;     // the descriptor rules out every size
constexpr uint32_t kHfsNotThisSize = 1;  // a larger size may still fit
constexpr uint32_t kHfsNodeOfThisSize = 2;

// One node size; reads no byte outside the first `nodeSize` bytes.
uint32_t CheckHfsNodeAtSize(const uint8_t* buffer, uint32_t nodeSize) noexcept;

// 512, 1024, 4096 or 8192 (the smallest size whose tail holds a valid
// offset table), or 0. Sizes above `length` are not tried.
uint32_t CheckHfsNodeSize(const uint8_t* buffer, uint32_t length) noexcept;
