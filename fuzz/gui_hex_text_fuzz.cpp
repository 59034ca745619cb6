// Byte-pattern texts (typed by the user, read from settings.ini): any UTF-16
// text is read into both buffer kinds; what reads must read the same into
// both and write back as the same number of pairs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QString>

#include "gui/app/hex_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, static_cast<size_t>(text.size()) * 2);
    CByteBuffer buffer;
    QByteArray array;
    const bool readBuffer = hexTextToBytes(text, buffer);
    const bool readArray = hexTextToBytes(text, array);
    if (readBuffer != readArray) __builtin_trap();
    if (!readBuffer) return 0;
    if (buffer.size() != array.size()) __builtin_trap();
    if (std::memcmp(buffer.data(), array.constData(), static_cast<size_t>(array.size())) != 0) __builtin_trap();
    const QString written = bytesToHexText(buffer);
    QByteArray again;
    if (!array.isEmpty() && (!hexTextToBytes(written, again) || again != array)) __builtin_trap();
    return 0;
}
