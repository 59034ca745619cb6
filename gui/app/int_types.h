// The integer names of the user interface's signatures.
#pragma once

#include <QtGlobal>

using i64 = qint64;
using u64 = quint64;
using u32 = quint32;
// A pointer-sized value copied bit for bit through queued signals: the
// wide-character buffer a task thread asks the user-interface thread to
// fill (an image volume's file name).
using pdstr = char16_t*;
