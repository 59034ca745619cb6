/*
 * Keeps the matches and the searched region behind one lock. A search needs the fragment length
 * set first, adds entries until add returns false, then records its region. Readers get copies, so
 * no reference into the list outlives the lock.
 */
#include "gui/hexview/search_result_list.h"

#include <mutex>

// Also drops the fragment length, which must be set again before the next search:
// CCreateSearchTask::prepare refuses a list whose length is below 1.
void CSearchResultList::clear()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    m_entries.clear();
    m_full = false;
    m_fragmentLength = 0;
    m_searchedFrom = 0;
    m_searchedTo = 0;
}

void CSearchResultList::setFragmentLength(int64_t n)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    m_fragmentLength = n < 0 ? 0 : n;
}

int64_t CSearchResultList::fragmentLength()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return m_fragmentLength;
}

bool CSearchResultList::add(const CSearchResult& entry)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    if (m_full) return false;
    m_entries.append(entry);
    // The entry that reaches the limit is stored although the call returns false: the 10000th is
    // kept, later ones are dropped.
    if (m_entries.size() >= m_limit) m_full = true;
    return !m_full;
}

int64_t CSearchResultList::count()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return m_entries.size();
}

bool CSearchResultList::isFull()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return m_full;
}

void CSearchResultList::setSearched(int64_t from, int64_t to)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    m_searchedFrom = from;
    m_searchedTo = to;
}

int64_t CSearchResultList::searchedTo()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return m_searchedTo;
}

int64_t CSearchResultList::searchedBytes()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    if (m_searchedFrom == m_searchedTo) return 0;
    // Either end may be the larger, since a reverse search runs downwards: 100 to 199 and 199 to
    // 100 both give 100.
    const int64_t span = m_searchedTo > m_searchedFrom ? m_searchedTo - m_searchedFrom : m_searchedFrom - m_searchedTo;
    return span + 1;
}

CSearchResult CSearchResultList::at(int64_t index)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return index >= 0 && index < m_entries.size() ? m_entries.at(index) : CSearchResult();
}

QList<CSearchResult> CSearchResultList::entries()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return m_entries;
}
