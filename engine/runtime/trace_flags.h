// Process-wide byte of diagnostic switches, set at start-up from the command
// line and tested by enumeration code before it writes extra log records.
//   bit 0  detailed enumeration records (bit 2, raw dumps, always follows it)
//   bit 1  kept as set from the command line
//   bit 3  tested when a drive object is constructed
#pragma once

#include <cstdint>

uint8_t GetTraceFlags() noexcept;

// Stores value & 0x0B, plus bit 2 when bit 0 of value is set; answers the
// stored byte.
uint8_t SetTraceFlags(uint8_t value) noexcept;
