// The expectation rows of the sample corpus (testdata/filetypes/make_corpus.py)
// for the tests and benchmarks that look at the corpus or the carving disk
// made from it: per sample the recogniser kind, the type at offset 0, the
// size found and the refined type.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sample_expectations {

constexpr int64_t kExact = -2;  // the sample's own size

struct Expectation {
    const char* sample;
    uint32_t kind;     // of the recogniser: 1 raw scan, 0 general
    const char* type;  // "" = not recognised
    int64_t size;      // kExact, -1 for none, or bytes
    const char* refined;
    const char* note;
};

inline constexpr Expectation kExpectations[] = {
#include "engine/filetypes/tests/builtin_sample_expectations.inc"
};

// The characters of a type id ('_SEE' -> "_SEE"; 0x5F28471D -> "0x5F28471D"
// when a character is not printable), as the expectation rows write them.
inline std::string TypeIdText(uint32_t id)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint32_t c = id >> shift & 0xFF;
        if (c == 0) continue;
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", id);
            return hex;
        }
        out += char(c);
    }
    return out;
}

}  // namespace sample_expectations
