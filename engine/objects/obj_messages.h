// Messages between engine objects.
//
// A message is a 32-bit type and a record passed as a CBufRef {pointer,
// size}. A handler checks both before it reads the record and refuses a
// record of the wrong size. Types 1 to 3 belong to the object model; types
// from 0x10001 up share the numbering of interface ids and belong to the
// subsystem that defines them (the info-set notices are in infos.h).
#pragma once

#include <cstdint>

class IRInterface;

using MessageType = uint32_t;
using MessageAnswer = uint32_t;

// Answers of every handler.
constexpr MessageAnswer kMsgRefused = 0;     // refused or failed
constexpr MessageAnswer kMsgNotHandled = 1;  // the sender may try elsewhere
constexpr MessageAnswer kMsgHandled = 2;

// Types of the object model.
constexpr MessageType kMsgQueryInterface = 1;  // record: SRInterfaceQuery
constexpr MessageType kMsgPlacement = 2;       // record: int32_t position, -1 when taken out
constexpr MessageType kMsgLeave = 3;           // record: uint32_t interface id, or empty for 0

// Interface query. The handler that answers 2 has written the interface
// into `result` with one new reference for the sender. `context` is passed
// through untouched (containers hand their caller's context to members).
struct SRInterfaceQuery {
    IRInterface* result;
    uint32_t id;
    void* context;
};
static_assert(sizeof(SRInterfaceQuery) == 3 * sizeof(void*), "the query record size is checked by handlers");

// Redirect modes of an object (its Dispatch rule).
constexpr int32_t kRedirectLocalOnly = 1;         // handle locally only
constexpr int32_t kRedirectForwardOnly = 2;       // forward only
constexpr int32_t kRedirectLocalThenForward = 3;  // handle locally, forward what is not handled
