#include "engine/runtime/log_hold.h"

#include "engine/runtime/log_dispatcher.h"

namespace {

constexpr uint32_t kNoList = UINT32_MAX;
// Sink lists are short; a longer one is taken as unterminated.
constexpr uint32_t kMaxListEntries = 4096;

thread_local CLogHold* t_hold = nullptr;

}  // namespace

CLogHold::~CLogHold() = default;

bool CLogHold::KeepList(const int32_t* list, uint32_t* at) noexcept
{
    *at = kNoList;
    if (list == nullptr) return true;
    uint32_t n = 0;
    while (n < kMaxListEntries && list[n] >= 0) ++n;
    if (n == kMaxListEntries) return false;
    const uint32_t start = m_lists.Count();
    if (!m_lists.InsertItems(list, start, n + 1)) return false;
    *at = start;
    return true;
}

bool CLogHold::Keep(CALogDispatcher* to, const LogMessageInfo& info, const char16_t* text) noexcept
{
    const uint32_t texts = m_texts.Count(), lists = m_lists.Count();
    uint32_t length = 0;
    while (text[length] != 0) ++length;
    Held held{to, info.type, texts, length, kNoList, kNoList};
    const bool kept = m_texts.InsertItems(text, texts, length + 1) && KeepList(info.include, &held.includeAt) &&
                      KeepList(info.exclude, &held.excludeAt) && m_held.Append(held);
    if (!kept) {
        m_texts.RemoveItems(texts, m_texts.Count() - texts);
        m_lists.RemoveItems(lists, m_lists.Count() - lists);
    }
    return kept;
}

void CLogHold::Mark() noexcept
{
    // Without memory for the mark the next part joins this one: its
    // messages still come, only earlier among the holds.
    m_marks.Append(m_held.Count());
}

uint32_t CLogHold::PartCount() const noexcept
{
    return m_held.Count() == 0 && m_marks.Count() == 0 ? 0 : m_marks.Count() + 1;
}

void CLogHold::DeliverPart(uint32_t part) noexcept
{
    if (part >= PartCount()) return;
    const uint32_t first = part == 0 ? 0 : m_marks[part - 1];
    const uint32_t end = part < m_marks.Count() ? m_marks[part] : m_held.Count();
    for (uint32_t i = first; i < end && i < m_held.Count(); ++i) {
        const Held& held = m_held[i];
        LogMessageInfo info{held.type, nullptr, nullptr};
        if (held.includeAt != kNoList) info.include = m_lists.begin() + held.includeAt;
        if (held.excludeAt != kNoList) info.exclude = m_lists.begin() + held.excludeAt;
        held.to->LogText(info, m_texts.begin() + held.textAt);
    }
}

void CLogHold::Deliver() noexcept
{
    for (uint32_t part = 0; part < PartCount(); ++part) DeliverPart(part);
    Clear();
}

void CLogHold::Clear() noexcept
{
    m_held.RemoveAll();
    m_texts.RemoveAll();
    m_lists.RemoveAll();
    m_marks.RemoveAll();
}

ScopedLogHold::ScopedLogHold(CLogHold* hold) noexcept : m_previous(t_hold) { t_hold = hold; }

ScopedLogHold::~ScopedLogHold() { t_hold = m_previous; }

CLogHold* CurrentLogHold() noexcept { return t_hold; }

void MarkLogHold() noexcept
{
    if (t_hold != nullptr) t_hold->Mark();
}
