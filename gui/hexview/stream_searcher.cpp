/*
 * Searches a range block by block for one pattern, holding the position between calls so that
 * matches come out one at a time. The factories prepare one of two search contexts, start() picks
 * the matching routine and opens the reader, and findNext() takes blocks from it until a match or
 * the end. findNextAfter() steps past the last match and continues. The positions are atomic, so
 * progress() can be polled from another thread.
 */
#include "gui/hexview/stream_searcher.h"

#include <algorithm>

std::unique_ptr<CStreamSearcher> CStreamSearcher::create(const uint8_t* pattern, int32_t length, int64_t offset)
{
    if (pattern == nullptr || length <= 0 || length > kLongestPattern) return nullptr;
    std::unique_ptr<CStreamSearcher> searcher(new CStreamSearcher());
    searcher->m_patternLength = length;
    searcher->m_offset = offset;
    const bool ok = offset == -1 ? searcher->m_bm.init(pattern, length)
                                 : searcher->m_step.init(pattern, static_cast<uint64_t>(length), offset);
    if (!ok) return nullptr;
    return searcher;
}

std::unique_ptr<CStreamSearcher> CStreamSearcher::createUnicode(const char16_t* units, int32_t count, int64_t offset)
{
    if (units == nullptr || count <= 0 || count > kLongestPattern) return nullptr;
    std::unique_ptr<CStreamSearcher> searcher(new CStreamSearcher());
    // Kept in bytes, as the reader's block overlap and the position sums need it: 3 units make 6.
    searcher->m_patternLength = 2 * count;
    searcher->m_offset = offset;
    const bool ok = offset == -1 ? searcher->m_bm.initUnicode(units, count)
                                 : searcher->m_step.initUnicode(units, static_cast<uint64_t>(count), offset);
    if (!ok) return nullptr;
    return searcher;
}

int64_t CStreamSearcher::start(IRIO* io, uint32_t unit, int64_t from, int64_t to, bool matchCase, const uint8_t** match)
{
    m_unit = 0;
    m_current = -1;
    m_from = -1;
    m_to = -1;
    m_backward = false;
    if (io == nullptr || from < 0 || to < 0) return -1;
    m_unit = unit;
    m_from = from;
    m_to = to;
    m_backward = to < from;
    if (!m_reader.start(io, unit, static_cast<uint32_t>(m_patternLength), from, to)) return -1;
    m_current = from;
    // Bit 0 is the direction and bit 1 the case rule, so a backward search that matches case takes
    // entry 3.
    const int v = (m_backward ? 1 : 0) + (matchCase ? 2 : 0);
    static const BMRoutine bm[4] = {&CBMSearchContext::findForwardNoCase, &CBMSearchContext::findBackwardNoCase,
                                    &CBMSearchContext::findForward, &CBMSearchContext::findBackward};
    static const StepRoutine step[4] = {&CStepSearchContext::findForwardNoCase, &CStepSearchContext::findBackwardNoCase,
                                        &CStepSearchContext::findForward, &CStepSearchContext::findBackward};
    m_bmRoutine = m_offset == -1 ? bm[v] : nullptr;
    m_stepRoutine = m_offset == -1 ? nullptr : step[v];
    return findNext(match);
}

int32_t CStreamSearcher::search(const uint8_t* data, int32_t length, int64_t absolute)
{
    if (m_bmRoutine != nullptr) return (m_bm.*m_bmRoutine)(data, length);
    if (m_stepRoutine != nullptr) return (m_step.*m_stepRoutine)(absolute, m_unit == 0 ? 1 : m_unit, data, length);
    return -1;
}

int64_t CStreamSearcher::findNext(const uint8_t** match)
{
    bool first = true;
    CStreamBuffer* buffer = m_reader.current();
    while (buffer != nullptr && m_reader.isActive()) {
        int64_t skip = 0;
        int64_t length = 0;
        const int64_t current = m_current;
        // The first block may already be partly searched. Going forward, a block at 1000 with 500
        // bytes and m_current at 1200 gives skip 200 and length 300; going backward, the bytes up
        // to and including m_current are left.
        if (first) {
            if (!m_backward) {
                skip = current - buffer->position;
                length = buffer->count - skip;
            } else {
                // Never past what the buffer holds: a short read delivers
                // fewer bytes than the block covers.
                length = std::min<int64_t>(current - buffer->position + 1, buffer->count);
            }
            first = false;
        } else {
            length = buffer->count;
            m_current = m_backward ? buffer->position + buffer->count - 1 : buffer->position;
        }
        if (length > 0 && skip >= 0) {
            const uint8_t* data = buffer->data + skip;
            // The step search gets the absolute position of the byte it begins at: the first one
            // going forward, the last one going backward.
            const int64_t absolute = m_backward ? buffer->position + skip + length - 1 : buffer->position + skip;
            const int32_t r = search(data, static_cast<int32_t>(length), absolute);
            if (r >= 0) {
                const int64_t result = buffer->position + skip + r;
                // Going backward, m_current is the last byte of the match, because that is where
                // the next search would begin.
                m_current = m_backward ? result + m_patternLength - 1 : result;
                if (match != nullptr) *match = data + r;
                // Returns without releasing the block, so the worker cannot refill it while the
                // caller uses *match.
                return result;
            }
        }
        buffer->release();
        if (!m_reader.isActive()) break;
        buffer = m_reader.next();
    }
    m_current = m_to.load();
    return -1;
}

int64_t CStreamSearcher::findNextAfter(const uint8_t** match)
{
    // Moves one byte, not a pattern length, so overlapping matches are found too: after "aa" at 0
    // in "aaa", the search goes on at 1.
    m_current = m_current + (m_backward ? -1 : 1);
    return findNext(match);
}

// Blocks until the worker has ended. The worker waits for this even after it has delivered the
// whole range.
void CStreamSearcher::stop() { m_reader.stop(); }

int32_t CStreamSearcher::progress(int32_t scale) const
{
    const int64_t from = m_from;
    const int64_t to = m_to;
    const int64_t current = m_current;
    const int64_t lo = std::min(from, to);
    const int64_t hi = std::max(from, to);
    const uint64_t done = static_cast<uint64_t>(to < from ? hi - current : current - lo + 1);
    // At least 1, so a range of a single byte does not divide by zero.
    const uint64_t span = static_cast<uint64_t>(std::max<int64_t>(hi - lo, 1));
    return static_cast<int32_t>(done * static_cast<uint64_t>(scale) / span);
}
