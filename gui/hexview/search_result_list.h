// CSearchResultList: the matches of a Find All, at most 10000, each with a
// fragment of the object's bytes from the match on, and the part of the
// object the last search went through. Written by the search task's thread,
// read by the user-interface thread; every operation holds the lock.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>

#include "engine/runtime/critical_section.h"

struct CSearchResult {
    int64_t position = 0;
    std::shared_ptr<QByteArray> fragment;
};

class CSearchResultList {
public:
    void clear();
    void setFragmentLength(int64_t n);
    int64_t fragmentLength();
    // False once the list is full (the search stops).
    bool add(const CSearchResult& entry);
    int64_t count();
    bool isFull();
    int64_t limit() const { return m_limit; }
    void setSearched(int64_t from, int64_t to);
    int64_t searchedTo();
    int64_t searchedBytes();
    // The entry at the index (an empty entry past the end).
    CSearchResult at(int64_t index);
    // The entries from the first, taken under the lock.
    QList<CSearchResult> entries();

private:
    QList<CSearchResult> m_entries;
    CriticalSection m_lock;
    int64_t m_limit = 10000;
    bool m_full = false;
    int64_t m_fragmentLength = 0;
    int64_t m_searchedFrom = 0;
    int64_t m_searchedTo = 0;
};
