// CFileFilter: a found-item filter built from a CFileFilterCriteria record:
// ordered lists of small tests (on the item record, and on a folder with its
// shown children) that every item must pass. A filter made from the initial
// criteria holds no test and passes everything; the views treat it as no
// filter.
//
// Criteria that cannot be used (a mask kind without text, a regular
// expression that does not compile) are refused whole: the filter keeps its
// previous criteria and tests.
#pragma once

#include <QRegularExpression>

#include <cstdint>
#include <vector>

#include "gui/app/date_time_value.h"
#include "gui/app/file_filter_criteria.h"
#include "gui/fsview/item_data.h"
#include "gui/fsview/wildcard_mask.h"

namespace file_system {

// Whether two criteria give the same filter: flags, mask text (case
// sensitive), and the numbers of the criteria the flags switch on.
bool sameCriteria(const CFileFilterCriteria& a, const CFileFilterCriteria& b);

// The date range [from, to] of a date criterion as local file times for
// the moment now (local); false for a kind without a range.
bool criteriaDateRange(const CFileFilterCriteria& criteria, const CDateTimeValue& now, int64_t* from, int64_t* to);

class CFileFilter {
public:
    struct Params {
        CWildcardMaskList masks;
        QRegularExpression expression;
        int64_t dateFrom = 0;
        int64_t dateTo = 0;
        int64_t sizeFrom = 0;
        int64_t sizeTo = 0;
        int64_t itemId = 0;
        uint32_t dateField = 0;
    };
    using RecordTest = bool (*)(const CItemData& record, const Params& params);
    // shownChildren: the folder's shown child count, -1 when not known.
    using FolderTest = bool (*)(const CItemData& record, int64_t shownChildren);

    CFileFilter() = default;
    explicit CFileFilter(const CFileFilterCriteria& criteria);

    // Rebuilds the tests; false (nothing changed) for unusable criteria.
    // changed receives whether the criteria differ from the stored ones.
    // now is the local time the date bounds are taken from (the clock when
    // null).
    bool update(const CFileFilterCriteria& criteria, bool* changed = nullptr, const CDateTimeValue* now = nullptr);

    bool isEmpty() const { return m_recordTests.empty() && m_folderTests.empty(); }
    bool matchesRecord(const CItemData& record) const;
    bool matchesFolder(const CItemData& record, int64_t shownChildren) const;
    bool matchesFile(const CItemData& record) const { return matchesRecord(record); }

    const CFileFilterCriteria& criteria() const { return m_criteria; }
    u32 criteriaFlags() const { return m_criteria.flags; }
    const Params& params() const { return m_params; }
    // Initial criteria (lowest seven bits 7, no mask text).
    static bool isDefaultCriteria(const CFileFilterCriteria& criteria);

private:
    std::vector<RecordTest> m_recordTests;
    std::vector<FolderTest> m_folderTests;
    Params m_params;
    CFileFilterCriteria m_criteria;
};

}  // namespace file_system
