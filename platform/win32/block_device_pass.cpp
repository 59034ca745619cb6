#include "platform/win32/block_device_pass.h"

#include <new>

namespace {

thread_local BlockDevicePass::Kept* t_current = nullptr;

}  // namespace

BlockDevicePass::BlockDevicePass() noexcept
{
    if (t_current != nullptr) return;
    // Without memory for the pass every answer is read afresh, as without one.
    m_kept = new (std::nothrow) Kept();
    t_current = m_kept;
}

BlockDevicePass::~BlockDevicePass()
{
    if (m_kept == nullptr) return;
    t_current = nullptr;
    delete m_kept;
}

BlockDevicePass::Kept* BlockDevicePass::Current() noexcept { return t_current; }
