// The crash state block: one per process, allocated zero-filled from a
// private heap (an arena of its own, so that it survives a damaged process
// heap) together with every text and buffer the crash path needs. Also the
// crash stage and the seven crash texts in both widths.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/runtime/text_packer.h"
#include "platform/win32/win_types.h"

constexpr size_t kCrashReportChars = 262144;
constexpr size_t kCrashPathChars = 512;
constexpr size_t kCrashScratchBytes = 65536;
constexpr size_t kCrashStackRanges = 256;
constexpr size_t kCrashTemplateBytes = 10240;
constexpr int kCrashTextCount = 7;

// Indexes of the crash texts.
constexpr int kCrashTextTitle = 0;
constexpr int kCrashTextMessage = 1;
constexpr int kCrashTextHint = 2;
constexpr int kCrashTextCompose = 3;
constexpr int kCrashTextClose = 4;
constexpr int kCrashTextMailFailed = 5;
constexpr int kCrashTextSubject = 6;

struct CrashStackRange {
    uint64_t address;
    uint64_t length;
};

struct SCrashState {
    // Cleared when a crash begins: reportText .. dumpEmbedded.
    char reportText[kCrashReportChars];
    char dumpPath[kCrashPathChars];
    alignas(16) unsigned char scratch[kCrashScratchBytes];
    CrashStackRange stackRanges[kCrashStackRanges];
    uint32_t stackRangeCount;
    uint32_t dumpEmbedded;
    // Prepared at installation.
    HMODULE psapiModule;
    FARPROC processMemoryEntry;
    FARPROC globalMemoryEntry;
    char tempFolder[kCrashPathChars];
    char documentsFolder[kCrashPathChars];
    char16_t modulePath[kCrashPathChars];
    GzipWriter gzip;
    unsigned char* templateBuffer;
    char16_t* textsW[kCrashTextCount];
    char* textsA[kCrashTextCount];
    uint8_t unicodeSystem;
};

// The block, or null when there is none.
SCrashState* GetCrashBuffer() noexcept;

// Creates the private heap and the zero-filled block when they do not exist
// yet; answers the block or null.
SCrashState* CreateCrashState() noexcept;
// Destroys the block (ending its compressor) and the private heap; the
// pointer becomes null.
void DestroyCrashState() noexcept;
// The private heap (null when there is none).
HANDLE GetCrashHeap() noexcept;

// Zeroes the crash-time part of the block.
void ClearCrashTimeState(SCrashState* state) noexcept;

// Formats the seven texts again in the current language, from the kept
// crash identity (GetCrashIdentity). A slot whose allocation fails keeps its
// previous text.
void RefreshCrashTexts(SCrashState* state) noexcept;

// Text 0..6, null for other indexes or a null state.
const char16_t* GetCrashTextW(const SCrashState* state, int index) noexcept;
const char* GetCrashTextA(const SCrashState* state, int index) noexcept;

// Crash stage: 0 idle, 1 report being written, 2 callback running, 3 mail
// thread running. Atomic: crashing threads take stage 1 by compare-exchange.
std::atomic<int32_t>& CrashStage() noexcept;
