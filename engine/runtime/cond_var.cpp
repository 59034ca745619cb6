#include "engine/runtime/cond_var.h"

#include <new>

#include "engine/runtime/critical_section.h"
#include "engine/runtime/event.h"
#include "platform/win32/handle.h"
#include "platform/win32/sync_api.h"

CACondVar::CACondVar() noexcept
{
    InitCriticalSectionWithSpin(&m_internal, kCriticalSectionSpinCount);
    InitCriticalSectionWithSpin(&m_outer, kCriticalSectionSpinCount);
}

CACondVar::~CACondVar()
{
    EnterCriticalSection(&m_internal);
    FreeNodes(m_oldest, false);
    FreeNodes(m_spare, true);
    m_oldest = m_newest = m_spare = nullptr;
    LeaveCriticalSection(&m_internal);
    DeleteCriticalSection(&m_outer);
    DeleteCriticalSection(&m_internal);
}

void CACondVar::FreeNodes(WaiterNode* node, bool viaOlder) noexcept
{
    while (node) {
        WaiterNode* next = viaOlder ? node->older : node->newer;
        CloseHandle(node->event);
        delete node;
        node = next;
    }
}

void CACondVar::Lock() noexcept { EnterCriticalSection(&m_outer); }

void CACondVar::Unlock() noexcept { LeaveCriticalSection(&m_outer); }

int CACondVar::Wait(DWORD milliseconds) noexcept
{
    EnterCriticalSection(&m_internal);
    WaiterNode* node = m_spare;
    if (node) {
        m_spare = node->older;
    } else {
        node = new (std::nothrow) WaiterNode{};
        if (node) {
            node->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            if (!node->event) {
                delete node;
                node = nullptr;
            }
        }
        if (!node) {
            LeaveCriticalSection(&m_internal);
            return kWaitOther;
        }
    }
    node->signalled = 0;
    node->newer = nullptr;
    node->older = m_newest;
    if (m_newest) {
        m_newest->newer = node;
    } else {
        m_oldest = node;
    }
    m_newest = node;
    LeaveCriticalSection(&m_internal);
    LeaveCriticalSection(&m_outer);

    int result = WaitResultOf(WaitForSingleObject(node->event, milliseconds));

    EnterCriticalSection(&m_outer);
    EnterCriticalSection(&m_internal);
    if (result == kWaitTimedOut && node->signalled) {
        // A notify chose this waiter as its time ran out. The wake counts
        // (another waiter would otherwise miss it), and the event's pending
        // signal is taken so that the node starts clean when reused.
        WaitForSingleObject(node->event, 0);
        result = kWaitSignalled;
    }
    if (node->older) {
        node->older->newer = node->newer;
    } else {
        m_oldest = node->newer;
    }
    if (node->newer) {
        node->newer->older = node->older;
    } else {
        m_newest = node->older;
    }
    node->newer = nullptr;
    node->older = m_spare;
    m_spare = node;
    LeaveCriticalSection(&m_internal);
    return result;
}

void CACondVar::Notify(bool all) noexcept
{
    EnterCriticalSection(&m_internal);
    for (WaiterNode* node = m_oldest; node; node = node->newer) {
        if (node->signalled) continue;
        node->signalled = 1;
        SetEvent(node->event);
        if (!all) break;
    }
    LeaveCriticalSection(&m_internal);
}
