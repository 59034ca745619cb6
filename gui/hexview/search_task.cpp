/*
 * Runs one search as a task and reports it as a signalled region or as list entries. prepare turns
 * the request into a searcher and a region whose order gives the direction: m_from above m_to
 * means backwards. execute calls prepare, drives the searcher and stops it before reading its
 * final position. cancel and updateProgress work beside it from another thread and get the
 * searcher through a locked accessor.
 */
#include "gui/hexview/search_task.h"

#include <exception>
#include <utility>
#include <vector>

#include "gui/hexview/data_file.h"
#include "gui/hexview/search_result_list.h"

namespace HEXView {

CCreateSearchTask::CCreateSearchTask(QWidget* parent, const CSearchRequest& request)
    : CDriveTask(parent), m_request(request)
{
    setProgressSteps(300);
}

CCreateSearchTask::~CCreateSearchTask() = default;

QString CCreateSearchTask::title() { return tr("Create search task"); }

// Returns a shared copy taken under the lock, so the searcher stays alive for the caller even if
// prepare replaces the member right after.
std::shared_ptr<CStreamSearcher> CCreateSearchTask::searcher()
{
    std::lock_guard<std::mutex> hold(m_searcherLock);
    return m_searcher;
}

void CCreateSearchTask::cancel()
{
    // The base call comes first: execute looks at the cancel state after prepare has published the
    // searcher, so either this method finds the searcher or execute finds the cancel.
    CDriveTask::cancel();
    // The body may not have started the searcher yet: a plain stop would
    // be undone by its start.
    if (std::shared_ptr<CStreamSearcher> running = searcher()) {
        running->abandon();
        running->stop();
    }
}

void CCreateSearchTask::updateProgress()
{
    std::shared_ptr<CStreamSearcher> running = searcher();
    setProgress(running ? running->progress(progressScale()) : 0);
}

bool CCreateSearchTask::prepare()
{
    m_found = false;
    const int32_t mode = m_request.mode;
    const bool listMode = (mode & kSearchListModes) != 0;
    if (listMode && (!m_request.resultList || m_request.resultList->fragmentLength() < 1)) return false;
    const CSearchParameters& p = m_request.parameters;
    std::unique_ptr<CStreamSearcher> made;
    if (p.kind == 3) {
        std::vector<char16_t> units(static_cast<size_t>(p.pattern.size() / 2));
        // Joins two bytes, the low one first: 41 04 becomes 0x0441. The casts to uint8_t keep
        // bytes from 0x80 up from being sign-extended.
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<uint8_t>(p.pattern[2 * i]) |
                                             (static_cast<uint8_t>(p.pattern[2 * i + 1]) << 8));
        made = CStreamSearcher::createUnicode(units.data(), static_cast<int32_t>(units.size()), p.offset);
    } else {
        made = CStreamSearcher::create(reinterpret_cast<const uint8_t*>(p.pattern.constData()),
                                       static_cast<int32_t>(p.pattern.size()), p.offset);
    }
    // Noted before the move below, which leaves the local pointer empty.
    const bool madeOk = static_cast<bool>(made);
    {
        std::lock_guard<std::mutex> hold(m_searcherLock);
        m_searcher = std::move(made);
    }
    m_from = p.from;
    m_to = p.to;
    const int64_t position = m_request.position;
    if ((mode == kSearchFind || mode == kSearchFindAll) && p.scope == 0) m_from = position;
    // In a region of 0 to 999, position 200 leaves 201 to 999. At the last position nothing is
    // left, shown by -1 for both ends; a position outside the region leaves it whole.
    if (mode == kSearchFindNext) {
        if (m_from <= position && position < m_to)
            m_from = position + 1;
        else if (position == m_to)
            m_from = m_to = -1;
    }
    if (mode == kSearchFindPrevious) {
        if (m_from < position && position <= m_to)
            m_to = position - 1;
        else if (position == m_from)
            m_from = m_to = -1;
    }
    // A backward search starts at the high end: Find Previous from 200 in 0 to 999 arrives here
    // with 0 to 199 and runs from 199 to 0.
    if (m_from != m_to && (mode == kSearchFindPrevious ||
                           ((mode == kSearchFind || mode == kSearchFindAll || mode == kSearchContinue) && p.reverse)))
        std::swap(m_from, m_to);
    // Replaces only the start, after the swap has put the far end into m_to: in reverse from 200
    // in 0 to 999 the region is 199 to 0. A position outside the region, or already at its far
    // end, fails.
    if (mode == kSearchContinue) {
        if (position < p.from || position > p.to || (p.reverse && position == p.from) ||
            (!p.reverse && position == p.to))
            return false;
        m_from = p.reverse ? position - 1 : position + 1;
    }
    return madeOk;
}

// A false result ends the loop in execute: there is no further match, no data at the position, or
// the list is full.
bool CCreateSearchTask::record(int64_t position, const uint8_t* match)
{
    if (position == -1 || match == nullptr) return false;
    screenbuffer::IDataFile* source = m_request.dataSource;
    int64_t length = m_request.resultList->fragmentLength();
    const int64_t size = source == nullptr ? 0 : source->refreshSize();
    // Clips the fragment at the end of the data: 16 bytes wanted at 990 of 1000 become 10.
    if (length > size - position) length = size - position;
    if (length <= 0) return false;
    // The object's bytes from the match on, whether or not they lie in the
    // reader's block.
    auto fragment = std::make_shared<QByteArray>();
    fragment->resize(static_cast<int>(length));
    const uint32_t done = source->read(position, fragment->data(), static_cast<int32_t>(length));
    if (done < static_cast<uint64_t>(length)) fragment->resize(static_cast<int>(done));
    return m_request.resultList->add(CSearchResult{position, fragment});
}

bool CCreateSearchTask::execute()
{
    setProgressMessage(tr("Searching"));
    if (!prepare()) return false;
    // A cancel that came before the searcher existed found nothing to stop.
    if (isCanceled()) return true;
    std::shared_ptr<CStreamSearcher> searcher = this->searcher();
    screenbuffer::IDataFile* source = m_request.dataSource;
    const int32_t mode = m_request.mode;
    const bool listMode = (mode & kSearchListModes) != 0;
    if_ptr<IRIO> io(source == nullptr ? nullptr : source->object());
    const uint32_t unit = screenbuffer::unitSizeOf(source);
    const bool matchCase = m_request.parameters.matchCase;
    try {
        if (!listMode) {
            const int64_t r = searcher->start(io.get(), unit, m_from, m_to, matchCase, nullptr);
            m_found = r != -1;
        } else {
            const uint8_t* match = nullptr;
            int64_t r = searcher->start(io.get(), unit, m_from, m_to, matchCase, &match);
            m_found = r != -1 && match != nullptr;
            while (!isCanceled() && record(r, match)) r = searcher->findNextAfter(&match);
        }
    } catch (const std::exception&) {
        // An exception counts as no match; the searcher is still stopped and the outcome still
        // reported below.
        m_found = false;
    }
    searcher->stop();
    if (!listMode && !isCanceled()) {
        const int64_t current = searcher->currentPosition();
        const int64_t n = searcher->patternLength();
        // The end is inclusive and follows the direction: a current position of 100 and a pattern
        // of 4 bytes give 103 forwards and 97 backwards. Without a match both stay -1, which is
        // signalled too.
        int64_t start = -1;
        int64_t end = -1;
        if (m_found) {
            start = current;
            if (mode == kSearchFind)
                end = m_request.parameters.reverse ? current - (n - 1) : current + (n - 1);
            else if (mode == kSearchFindNext)
                end = current + (n - 1);
            else
                end = current - (n - 1);
        }
        emit taskDataFound(start, end);
    }
    // Done after a cancel as well, so the list tells how far the search came.
    if (listMode && m_request.resultList) m_request.resultList->setSearched(m_from, searcher->currentPosition());
    return true;
}

}  // namespace HEXView
