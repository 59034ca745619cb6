// The programs' identity (quillmend and quillview are one product), passed
// to the engine at start-up and named in the crash report.
#pragma once

#include <cstdint>

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 0;
constexpr int kBuildNumber = 9721;
constexpr const char* kRevisionText = "1000";
constexpr const char* kBuildDateText = "Nov  7 2012";
constexpr uint16_t kProductNumber = 138;
constexpr uint32_t kBuildFlags = 2576;
