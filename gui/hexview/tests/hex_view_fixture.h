// Viewer windows over bytes in memory for the window's tests.
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <vector>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/hex_view.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/hexview/tests/hexview_test_io.h"

namespace hexview_test {

// Bytes that repeat every 251 bytes, so that every offset can be told.
inline std::vector<uint8_t> patternBytes(int64_t size)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int64_t i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

inline if_ptr<CTestIo> memoryObject(const std::vector<uint8_t>& bytes)
{
    if_ptr<CTestIo> io(CTestIo::make(static_cast<int64_t>(bytes.size()), false));
    io->makeDense(bytes.size());
    io->fill(0, bytes);
    return io;
}

// Runs posted events (a window's close reaches the registry this way).
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace hexview_test
