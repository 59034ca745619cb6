#include "engine/runtime/crash_state.h"

#include <cstring>
#include <new>

#include "engine/runtime/crash_identity.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "platform/win32/private_heap_api.h"

namespace {

HANDLE g_heap = nullptr;
SCrashState* g_state = nullptr;
std::atomic<int32_t> g_stage{0};

struct CrashTextRow {
    uint32_t number;
    int argumentCount;  // 0, 1 or 2
    int firstArgument;  // 0 product text, 1 support address
};

// Message numbers of the crash texts and their arguments; text 6 takes the
// product text and the version text.
constexpr CrashTextRow kCrashTextRows[kCrashTextCount] = {
    {46404, 1, 0}, {46405, 1, 0}, {46406, 1, 1}, {46407, 0, 0}, {46408, 0, 0}, {46409, 1, 1}, {46416, 2, 0},
};

template <typename Ch>
void StoreText(Ch** slot, const Ch* text, int32_t length) noexcept
{
    if (length < 0) length = 0;
    const size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(Ch);
    Ch* block = *slot == nullptr ? static_cast<Ch*>(HeapAlloc(g_heap, 0, bytes))
                                 : static_cast<Ch*>(HeapReAlloc(g_heap, 0, *slot, bytes));
    if (block == nullptr) return;
    // Bounded by the block's real size, always terminated.
    const SIZE_T size = HeapSize(g_heap, 0, block);
    size_t units = size == static_cast<SIZE_T>(-1) ? 0 : size / sizeof(Ch);
    if (units == 0) return;
    size_t copy = static_cast<size_t>(length);
    if (copy > units - 1) copy = units - 1;
    if (copy > 0) std::memcpy(block, text, copy * sizeof(Ch));
    block[copy] = 0;
    *slot = block;
}

}  // namespace

SCrashState* GetCrashBuffer() noexcept { return g_state; }
HANDLE GetCrashHeap() noexcept { return g_heap; }
std::atomic<int32_t>& CrashStage() noexcept { return g_stage; }

SCrashState* CreateCrashState() noexcept
{
    if (g_state != nullptr) return g_state;
    if (g_heap == nullptr) g_heap = HeapCreate(0, 0, 0);
    if (g_heap == nullptr) return nullptr;
    void* block = HeapAlloc(g_heap, HEAP_ZERO_MEMORY, sizeof(SCrashState));
    if (block == nullptr) return nullptr;
    auto* state = static_cast<SCrashState*>(block);
    // The compressor is the one member with a constructor.
    new (&state->gzip) GzipWriter();
    g_state = state;
    return g_state;
}

void DestroyCrashState() noexcept
{
    if (g_state != nullptr) {
        g_state->gzip.~GzipWriter();
        g_state = nullptr;
    }
    if (g_heap != nullptr) {
        HeapDestroy(g_heap);
        g_heap = nullptr;
    }
}

void ClearCrashTimeState(SCrashState* state) noexcept
{
    if (state == nullptr) return;
    const size_t begin = offsetof(SCrashState, reportText);
    const size_t end = offsetof(SCrashState, dumpEmbedded) + sizeof(state->dumpEmbedded);
    std::memset(reinterpret_cast<unsigned char*>(state) + begin, 0, end - begin);
}

void RefreshCrashTexts(SCrashState* state) noexcept
{
    if (state == nullptr || g_heap == nullptr) return;
    const SCrashIdentity& identity = GetCrashIdentity();
    const char* sources[3] = {identity.productText, identity.supportAddress, identity.versionText};
    for (int i = 0; i < kCrashTextCount; ++i) {
        const CrashTextRow& row = kCrashTextRows[i];
        CAFmtArg args[2];
        args[0].SetStr(sources[row.firstArgument], 0, 0, 256);
        args[1].SetStr(sources[2], 0, 0, 256);
        const CAFmtArg* pointers[2] = {&args[0], &args[1]};

        CAFmtStringA narrow;
        narrow.FormatV(GetEngineTextA(row.number), pointers, row.argumentCount);
        StoreText(&state->textsA[i], narrow.GetText(), narrow.GetLength());

        CAFmtString wide;
        wide.FormatV(GetEngineText(row.number), pointers, row.argumentCount);
        StoreText(&state->textsW[i], wide.GetText(), wide.GetLength());
    }
}

const char16_t* GetCrashTextW(const SCrashState* state, int index) noexcept
{
    if (state == nullptr || index < 0 || index >= kCrashTextCount) return nullptr;
    return state->textsW[index];
}

const char* GetCrashTextA(const SCrashState* state, int index) noexcept
{
    if (state == nullptr || index < 0 || index >= kCrashTextCount) return nullptr;
    return state->textsA[index];
}
