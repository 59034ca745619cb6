// ForwardVolumeLockPrompt: the busy-volume callback that the copy and
// verification loops of a queued drive operation give the volume locker.
// When a volume cannot be locked the locker calls it with the volume's lock
// and its user data, the operation's parameters; the question goes on to
// the operation's queue control (Notify, slot 4) with the operation's
// status set, and so to the callback registered with the queue, whose
// answer comes back unchanged: 2 try the lock again, 1 go on without it,
// anything else give up.
//
// Runs on the thread of the copy or verification loop, inside the locker's
// attempt; takes no lock of its own.
#pragma once

#include <cstdint>

#include "engine/io/ops_queue_control.h"
#include "engine/objects/infos.h"

class IRVolumeLock;

// The share of a drive operation's parameters that the lock prompt reads.
// Neither pointer is owned; both live as long as the operation runs.
struct DriveOperationParams {
    IROpsQueueControl* queueControl;  // the queue's part of interface id 0x20100
    IRInfosRW* statusInfos;           // the operation's set of interface id 0x2000D
};

// Answers for the volume locker.
constexpr int32_t kVolumeLockRetry = 2;
constexpr int32_t kVolumeLockSkip = 1;
constexpr int32_t kVolumeLockGiveUp = 0;

// `userData` is the DriveOperationParams of the operation, or null. Without
// parameters (or without a queue control in them) the answer is 0, and the
// locker gives up.
int32_t ForwardVolumeLockPrompt(IRVolumeLock* volumeLock, void* userData) noexcept;
