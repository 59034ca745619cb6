/*
 * Takes a counted reference to the file, and deletes the object when its own count, which starts
 * at 1, reaches 0.
 */
#include "preview/view_proc.h"

CBaseViewProc::CBaseViewProc(IRIO* file, std::u16string name, PreviewKind kind, QObject* ownerTab) noexcept
    : m_name(std::move(name)), m_kind(kind), m_ownerTab(ownerTab)
{
    if (file != nullptr) m_file.attach(static_cast<IRIO*>(file->AddRefInterface(file)));
}

CBaseViewProc::~CBaseViewProc() = default;

int32_t CBaseViewProc::Release() noexcept
{
    // fetch_sub returns the old count, so only the thread that sees 1 deletes.
    const int32_t left = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}
