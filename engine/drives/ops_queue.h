// CROpsQueue: the drive array's operations queue (its second member).
//
// Callers plan drive operations in it: a new operation is appended
// uncommitted, is checked and applied to the array's planned state when
// committed (the committed ones form the queue's prefix), and can be
// discarded before that. RunQueue undoes the plan (the array returns to the
// state of the real disks), then checks and performs the committed
// operations in order with one combined progress weighted by their
// duration estimates, and records the outcome as a status and its text.
// Rollback undoes the plan and empties the queue.
//
// Answers IROpsQueue (0x10014), IROpsQueueControl (0x20100) and its
// progress (0x10015). Runs, rollbacks, resets and the emptying of an
// executed queue are serialised by one critical section held for a whole
// run; progress queries and Cancel take only spin locks and may come from
// any thread.
#pragma once

#include "engine/objects/robj.h"

// A new, empty queue (state 0x10000, total 0) with its creation reference,
// or null. Installed as the drive array's queue maker by
// RegisterDrivesLibrary.
IRInterface* CreateOpsQueue() noexcept;

// The text of the line logged when the undo of an operation fails.
constexpr const char16_t* kRollbackFailedText = u"Unable to rollback operation %d";
