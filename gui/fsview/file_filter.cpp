/*
 * Turns a criteria record into lists of plain test functions plus one Params value that they all
 * read, then runs items through those lists. update() is the only writer: it compares the new
 * criteria with the stored ones, builds the tests and parameters in locals, and swaps them in
 * together at the end. matchesRecord() and matchesFolder() only walk the lists and stop at the
 * first failure. Date bounds are worked out in local time from one moment and turned into UTC
 * while the tests are built, so matching itself never reads the clock.
 */
#include "gui/fsview/file_filter.h"

#include <utility>

namespace file_system {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;

bool testItemId(const CItemData& r, const CFileFilter::Params& p) { return r.info.id == p.itemId; }
bool testExisting(const CItemData& r, const CFileFilter::Params&) { return (r.info.attributes & kAttrExisting) != 0; }
bool testDeleted(const CItemData& r, const CFileFilter::Params&) { return (r.info.attributes & kAttrExisting) == 0; }
// Both ends count as inside. update() fills a missing bound with 0 or INT64_MAX, so a one-sided
// limit needs no flag check here.
bool testSize(const CItemData& r, const CFileFilter::Params& p)
{
    return r.info.size >= p.sizeFrom && r.info.size <= p.sizeTo;
}
bool testDate(const CItemData& r, const CFileFilter::Params& p)
{
    // update() adds this test only for fields 0x1000, 0x2000 and 0x3000, so the last branch stands
    // for 0x3000.
    const int64_t t = p.dateField == 0x1000   ? r.info.created
                      : p.dateField == 0x2000 ? r.info.modified
                                              : r.info.accessed;
    return t >= p.dateFrom && t <= p.dateTo;
}
bool testExpression(const CItemData& r, const CFileFilter::Params& p)
{
    // The match is not anchored: the pattern "log" accepts "catalog.txt". A pattern that has to
    // cover the whole name needs its own ^ and $.
    return p.expression.match(r.displayName(false)).hasMatch();
}
bool testMasks(const CItemData& r, const CFileFilter::Params& p)
{
    // Items with the nameless attribute are matched by the text displayed for them, not by the
    // stored name field.
    if ((r.info.attributes & kAttrNameless) != 0) {
        const QString shown = r.displayName(false);
        return p.masks.matches(shown);
    }
    return p.masks.matches(r.name);
}
bool testNotEmptyFolder(const CItemData& r, int64_t shownChildren)
{
    // Fails only a folder whose shown child count is exactly 0. Files pass, and so does a folder
    // with the count -1, since an unknown count is no proof of emptiness.
    return (r.info.attributes & kAttrFolder) == 0 || shownChildren < 0 || shownChildren > 0;
}

int64_t dayStart(const CCalendarParts& p, int32_t year, int32_t month, int32_t day)
{
    Q_UNUSED(p);
    return CDateTimeValue::fromParts(year, month, day).ticks();
}

int64_t toUtcTicks(int64_t localTicks)
{
    CDateTimeValue value(localTicks);
    value.toUtc();
    // A value that cannot be converted keeps its local ticks, so the bound stays usable instead of
    // turning into an invalid time.
    return value.isValid() ? value.ticks() : localTicks;
}

}  // namespace

bool sameCriteria(const CFileFilterCriteria& a, const CFileFilterCriteria& b)
{
    // The flags are compared whole first, so from here on the bits of a hold for b too. A value
    // whose flag is off is ignored: two records with different sizes but without 0x10 and 0x20 are
    // still the same.
    if (a.flags != b.flags || a.mask != b.mask) return false;
    const u32 f = a.flags;
    if ((f & 0x8) != 0 && a.number != b.number) return false;
    if ((f & 0x10) != 0 && a.sizeFrom != b.sizeFrom) return false;
    if ((f & 0x20) != 0 && a.sizeTo != b.sizeTo) return false;
    if ((f & 0x40) != 0) {
        // The kind is tested bit by bit, so 0x30000 compares monthsBack and daysBack as well as
        // the two dates.
        const u32 kind = f & 0x30000;
        if ((kind & 0x10000) != 0 && a.monthsBack != b.monthsBack) return false;
        if ((kind & 0x20000) != 0 && a.daysBack != b.daysBack) return false;
        if (kind == 0x30000 && (a.dateFrom != b.dateFrom || a.dateTo != b.dateTo)) return false;
    }
    return true;
}

bool criteriaDateRange(const CFileFilterCriteria& criteria, const CDateTimeValue& now, int64_t* from, int64_t* to)
{
    CCalendarParts parts{};
    if (!now.calendarParts(&parts)) return false;
    // Used only by the 0x30000 kind below. Hours are widened first, and the product with
    // kTicksPerSecond is 64-bit.
    const int64_t timeOfDay = (int64_t(parts.hour) * 3600 + parts.minute * 60 + parts.second) * kTicksPerSecond;
    switch (criteria.flags & kCriteriaDateModeMask) {
    case 0x10000: {
        // Months are counted with the current one as the first.
        const int64_t n = criteria.monthsBack;
        // Counting months from year 0 lets the start cross a year without special cases. For
        // February 2024 and n = 3 the index is 24289 and the start 24287, which splits into 2023
        // and month 12; the end 24290 gives 1 March 2024. With n of 0 or 1 the range is the
        // current month.
        const int64_t monthIndex = int64_t(parts.year) * 12 + (parts.month - 1);
        const int64_t startIndex = monthIndex - (n > 0 ? n - 1 : 0);
        const int64_t endIndex = monthIndex + 1;
        *from = dayStart(parts, int32_t(startIndex / 12), int32_t(startIndex % 12 + 1), 1);
        *to = dayStart(parts, int32_t(endIndex / 12), int32_t(endIndex % 12 + 1), 1);
        return true;
    }
    case 0x20000: {
        const int64_t n = criteria.daysBack;
        // Today counts as the first day. For n = 3 on the 10th the range runs from the 8th at
        // midnight to the 11th at midnight.
        const int64_t today = dayStart(parts, parts.year, parts.month, parts.day);
        *from = today - (n > 0 ? n - 1 : 0) * kTicksPerDay;
        *to = *from + n * kTicksPerDay;
        return true;
    }
    // Both stored dates are moved back by the time of day of now, so they land on midnight when
    // they carry that same time of day. The added day makes the range reach the end of the last
    // date: at 10:30, dates of the 5th and 7th at 10:30 give the 5th 00:00 to the 8th 00:00.
    case 0x30000:
        *from = criteria.dateFrom - timeOfDay;
        *to = criteria.dateTo + kTicksPerDay - timeOfDay;
        return true;
    default:
        return false;
    }
}

// The result of update() is dropped here: refused criteria leave a filter without tests, which
// passes everything.
CFileFilter::CFileFilter(const CFileFilterCriteria& criteria) { update(criteria); }

bool CFileFilter::isDefaultCriteria(const CFileFilterCriteria& criteria)
{
    // 0x7F covers the three low switches and the number, size and date bits. Higher bits are
    // ignored, so a leftover mask kind such as 0x107 without text still counts as initial.
    return (criteria.flags & 0x7F) == 7 && criteria.mask.isEmpty();
}

bool CFileFilter::update(const CFileFilterCriteria& criteria, bool* changed, const CDateTimeValue* now)
{
    // changed is set before the criteria are checked, so it can be true while the call returns
    // false.
    const bool differs = !sameCriteria(criteria, m_criteria);
    if (changed != nullptr) *changed = differs;
    if (!differs) return true;

    // Everything is built aside and taken over only when it is usable.
    std::vector<RecordTest> records;
    std::vector<FolderTest> folders;
    Params params;
    const u32 f = criteria.flags;
    const u32 maskKind = f & kCriteriaMaskModeMask;
    if (maskKind != 0 && criteria.mask.isEmpty()) return false;
    // This switch governs the number, size and date tests only; the existing/deleted, mask and
    // empty folder tests work without it.
    const bool limits = (f & kCriteriaLimitsOn) != 0;
    if (limits && (f & kCriteriaNumber) != 0) {
        params.itemId = criteria.number;
        records.push_back(testItemId);
    }
    // Both bits set or both clear mean no test. Only a single bit narrows the result to existing
    // or to deleted items.
    if ((f & 0x3) != 0x3) {
        if ((f & 0x1) != 0)
            records.push_back(testExisting);
        else if ((f & 0x2) != 0)
            records.push_back(testDeleted);
    }
    if (limits && (f & (kCriteriaSizeFrom | kCriteriaSizeTo)) != 0) {
        params.sizeFrom = (f & kCriteriaSizeFrom) != 0 ? criteria.sizeFrom : 0;
        params.sizeTo = (f & kCriteriaSizeTo) != 0 ? criteria.sizeTo : INT64_MAX;
        records.push_back(testSize);
    }
    if (limits && (f & kCriteriaDate) != 0) {
        const u32 field = f & 0x3000;
        // With the field bits at 0 no date test is added, even when the date flag is set.
        if (field == 0x1000 || field == 0x2000 || field == 0x3000) {
            params.dateField = field;
            const CDateTimeValue clock = now != nullptr ? *now : CDateTimeValue::now();
            int64_t from = 0, to = 0;
            if (criteriaDateRange(criteria, clock, &from, &to)) {
                params.dateFrom = toUtcTicks(from);
                params.dateTo = toUtcTicks(to);
            }
            records.push_back(testDate);
        }
    }
    // The name tests go in last, so names are matched only for records that passed the cheaper
    // number comparisons.
    if (!criteria.mask.isEmpty()) {
        const bool caseSensitive = (f & kCriteriaMaskOption) != 0;
        // Only 0x100 means a regular expression. Text with any other kind, 0 included, is used as
        // wildcard masks.
        if (maskKind == 0x100) {
            params.expression.setPattern(criteria.mask);
            params.expression.setPatternOptions(caseSensitive ? QRegularExpression::NoPatternOption
                                                              : QRegularExpression::CaseInsensitiveOption);
            if (!params.expression.isValid()) return false;
            params.expression.optimize();
            records.push_back(testExpression);
        } else {
            const QString text = criteria.mask;
            params.masks.setMasks(&text, caseSensitive, maskKind == 0x300, u';');
            records.push_back(testMasks);
        }
    }
    if ((f & 0x4) == 0) folders.push_back(testNotEmptyFolder);

    // No refusal is possible past this point. Tests, parameters and criteria have to change
    // together, since the tests read m_params and the next update() compares with m_criteria.
    m_recordTests = std::move(records);
    m_folderTests = std::move(folders);
    m_params = std::move(params);
    m_criteria = criteria;
    return true;
}

bool CFileFilter::matchesRecord(const CItemData& record) const
{
    for (RecordTest test : m_recordTests)
        if (!test(record, m_params)) return false;
    return true;
}

bool CFileFilter::matchesFolder(const CItemData& record, int64_t shownChildren) const
{
    // A folder has to pass the record tests too, so a mask or size limit applies to folders as it
    // does to files.
    if (!matchesRecord(record)) return false;
    for (FolderTest test : m_folderTests)
        if (!test(record, shownChildren)) return false;
    return true;
}

}  // namespace file_system
