// The size formatter's parsers over any text: the bytes are UTF-16 units,
// the first one choosing the unit index.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QString>

#include "gui/app/formatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static const qstring_helper::CFormatter all(512, 7);
    static const qstring_helper::CFormatter sectorsAndHex(4096,
                                                          qstring_helper::kUnitSectors | qstring_helper::kUnitHex);
    const i64 unit = static_cast<int8_t>(data[0]) % 10;
    QString text(static_cast<qsizetype>((size - 1) / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data + 1, static_cast<size_t>(text.size()) * 2);
    for (const qstring_helper::CFormatter* formatter : {&all, &sectorsAndHex}) {
        i64 value = 0;
        if (formatter->parseInUnit(text, unit, &value)) {
            // What parses formats again without a fault.
            (void)formatter->formatInUnit(value, unit, 2, true);
            (void)formatter->formatValue(value, 2, false);
        }
        i64 split = -1;
        bool missing = false;
        const QString number = formatter->splitUnit(text, &split, &missing);
        if (!number.isEmpty() && split >= 0) (void)formatter->parseInUnit(number, split, &value);
        (void)formatter->splitHexText(text, &split);
        // Typed text with its own unit word, and the bounded parse: what it
        // accepts lies within the bounds.
        i64 typedUnit = -1;
        int fraction = 0;
        if (formatter->parseText(text, &value, &typedUnit, &fraction)) {
            i64 bounded = 0;
            if (formatter->parseInRange(text, -4096, 1 << 20, 3, &bounded) && (bounded < -4096 || bounded > (1 << 20)))
                __builtin_trap();
        }
        (void)qstring_helper::CFormatter::unitByName(text, &split);
    }
    return 0;
}
