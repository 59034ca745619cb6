// Blocks until one of several events is signalled or the time-out passes.
#pragma once

#include <QList>

#include <cstdint>

class CAEvent;

// 0: an event was signalled, `index` its position in the list (the lowest
// one when several are); 1: the time-out passed; 3: the wait failed (an
// empty list, a list of more than 32 events, a bad handle). `index` is
// written only for 0. INFINITE waits without limit.
uint32_t waitForAnyEvent(const QList<CAEvent*>& events, int& index, uint32_t milliseconds);
