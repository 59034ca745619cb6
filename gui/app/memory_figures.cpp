/*
 * Asks Windows for memory totals and amounts in use, and compares them with a limit the user can
 * set. The status function is found once and cached behind a mutex; each figure then makes a fresh
 * status call, so two figures read in a row may come from different moments. The usage control
 * takes its defaults from these figures, overlays them with the stored parameters, and answers
 * isOverLimit from its atomic fields and current readings.
 */
#include "gui/app/memory_figures.h"

#include <QMutex>

#include <algorithm>

#include "gui/app/param_store.h"
#include "platform/win32/handle.h"
#include "platform/win32/module_api.h"

namespace {

using IsWow64ProcessFunction = BOOL (*)(HANDLE, BOOL*) noexcept;

// One mutex guards both cached answers. QMutex is not recursive, so a function holding it must not
// call another one that takes it; memoryAmount calls runsUnderWow64 only after readStatus has let
// go.
struct Lookups {
    QMutex mutex;
    bool statusLooked = false;
    MemoryStatusFunction status = nullptr;
    bool wow64Looked = false;
    bool wow64 = false;
};

Lookups& lookups()
{
    static Lookups cached;
    return cached;
}

// One status record; false without the entry point or when the call fails.
bool readStatus(MEMORYSTATUSEX& status)
{
    const MemoryStatusFunction function = memoryStatusFunction();
    if (function == nullptr) return false;
    status = {};
    // GlobalMemoryStatusEx fails unless dwLength holds the structure's size before the call.
    status.dwLength = sizeof(MEMORYSTATUSEX);
    return function(&status) != FALSE;
}

// Reads a new status record and lets pick choose the number; a failed reading gives 0, which
// callers cannot tell from a real 0.
template <typename Figure>
uint64_t figure(Figure pick)
{
    MEMORYSTATUSEX status;
    return readStatus(status) ? pick(status) : 0;
}

// Indexed by memory kind: choice 44 stands for kind 0, 45 for 1 and 46 for 2. load searches it
// backwards, save indexes it.
constexpr int kChoiceOfKind[] = {44, 45, 46};

}  // namespace

MemoryStatusFunction memoryStatusFunction()
{
    Lookups& l = lookups();
    QMutexLocker lock(&l.mutex);
    if (!l.statusLooked) {
        // Set before the attempt, so a failed lookup is remembered too and not repeated at each
        // call.
        l.statusLooked = true;
        // The module stays loaded for the whole run, as kernel32 does.
        if (const HMODULE kernel32 = LoadLibraryA("kernel32.dll")) {
            l.status = reinterpret_cast<MemoryStatusFunction>(GetProcAddress(kernel32, "GlobalMemoryStatusEx"));
        }
    }
    return l.status;
}

void setMemoryStatusFunctionForTest(MemoryStatusFunction function)
{
    Lookups& l = lookups();
    QMutexLocker lock(&l.mutex);
    l.statusLooked = function != nullptr;
    l.status = function;
}

bool runsUnderWow64()
{
    Lookups& l = lookups();
    QMutexLocker lock(&l.mutex);
    if (!l.wow64Looked) {
        l.wow64Looked = true;
        if (const HMODULE kernel32 = LoadLibraryA("kernel32.dll")) {
            const auto isWow64 = reinterpret_cast<IsWow64ProcessFunction>(GetProcAddress(kernel32, "IsWow64Process"));
            BOOL result = FALSE;
            l.wow64 = isWow64 != nullptr && isWow64(GetCurrentProcess(), &result) != FALSE && result != FALSE;
            // The function pointer is not kept beyond this block, so the module reference can be
            // given back here.
            FreeLibrary(kernel32);
        }
    }
    return l.wow64;
}

void resetMemoryFiguresForTest()
{
    Lookups& l = lookups();
    QMutexLocker lock(&l.mutex);
    l.statusLooked = false;
    l.status = nullptr;
    l.wow64Looked = false;
    l.wow64 = false;
}

uint64_t usedVirtualMemory()
{
    return figure([](const MEMORYSTATUSEX& s) { return s.ullTotalVirtual - s.ullAvailVirtual; });
}
uint64_t totalVirtualMemory()
{
    return figure([](const MEMORYSTATUSEX& s) { return s.ullTotalVirtual; });
}
uint64_t usedPhysicalMemory()
{
    return figure([](const MEMORYSTATUSEX& s) { return s.ullTotalPhys - s.ullAvailPhys; });
}
uint64_t totalPhysicalMemory()
{
    return figure([](const MEMORYSTATUSEX& s) { return s.ullTotalPhys; });
}
uint64_t usedPageFile()
{
    return figure([](const MEMORYSTATUSEX& s) { return s.ullTotalPageFile - s.ullAvailPageFile; });
}
uint64_t totalPageFile()
{
    return figure([](const MEMORYSTATUSEX& s) { return s.ullTotalPageFile; });
}

bool memoryAmount(int kind, uint64_t& out)
{
    // On failure out is left untouched, so callers must test the result before using it.
    if (kind < 0 || kind > 2) return false;
    MEMORYSTATUSEX status;
    if (!readStatus(status)) return false;
    switch (kind) {
    case 0:
        out = runsUnderWow64() ? std::min(status.ullTotalPhys + status.ullTotalPageFile, status.ullTotalVirtual)
                               : status.ullTotalVirtual;
        break;
    case 1:
        out = status.ullTotalPhys;
        break;
    default:
        out = std::min(status.ullTotalPhys, status.ullTotalVirtual);
        break;
    }
    return true;
}

CMemoryUsageControl::CMemoryUsageControl()
{
    uint64_t physical = 0;
    if (memoryAmount(1, physical)) {
        // With 8 GiB of physical memory the default limit is 4 GiB.
        m_limit = 50 * physical / 100;
    } else {
        m_enabled = false;
    }
    load();
}

void CMemoryUsageControl::load()
{
    const CParamStore& params = CParamStore::instance();
    bool enabled = false;
    // Without a stored on/off setting the other two are not read either, and the constructor's
    // defaults stand.
    if (!params.tryGetBool(param_id::kMucEnabled, enabled)) return;
    m_enabled = enabled;
    COvzParam::EnumValueId choice;
    if (params.tryGetEnum(param_id::kMucMemType, choice)) {
        for (int kind = 0; kind < 3; ++kind) {
            if (static_cast<int>(choice) == kChoiceOfKind[kind]) m_kind = kind;
        }
    }
    qint64 stored = 0;
    if (!params.tryGetInt64(param_id::kMucMemAmount, stored)) return;
    uint64_t total = 0;
    // The kind must be settled before this point, because the stored limit is judged against that
    // kind's total.
    if (!memoryAmount(m_kind, total)) {
        m_enabled = false;
        return;
    }
    const auto limit = static_cast<uint64_t>(stored);
    // Zero or a limit above the total is ignored and the earlier limit stays. A negative stored
    // number becomes a huge unsigned one and is dropped by the same test.
    if (limit != 0 && limit <= total) m_limit = limit;
}

void CMemoryUsageControl::save() const
{
    CParamStore& params = CParamStore::instance();
    params.setBool(param_id::kMucEnabled, m_enabled);
    params.setInt64(param_id::kMucMemAmount, static_cast<qint64>(m_limit.load()));
    // Read once, so the range test and the table index see the same kind even if another thread
    // changes it between them.
    const int kind = m_kind;
    if (kind >= 0 && kind < 3)
        params.setEnum(param_id::kMucMemType, static_cast<COvzParam::EnumValueId>(kChoiceOfKind[kind]));
}

bool CMemoryUsageControl::isOverLimit() const
{
    if (!m_enabled || memoryStatusFunction() == nullptr) return false;
    const uint64_t limit = m_limit;
    switch (m_kind.load()) {
    case 0:
        return usedVirtualMemory() > limit;
    case 1:
        return usedPhysicalMemory() > limit;
    case 2:
        // Kind 2 applies the one limit to both figures; exceeding either is enough.
        return usedVirtualMemory() > limit || usedPhysicalMemory() > limit;
    default:
        return false;
    }
}

CMemoryUsageControl& memoryUsageControl()
{
    static CMemoryUsageControl control;
    return control;
}
