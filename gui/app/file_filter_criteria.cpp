/*
 * Records the settings of the last Find/Mark run and derives from them its scope, its result-list
 * mode and whether it can be repeated.
 */
#include "gui/app/file_filter_criteria.h"

void CFindMarkState::store(const CFindMarkSettings& settings, int owner)
{
    m_owner = owner;
    m_settings = settings;
    if (settings.firstOption && settings.secondOption)
        m_scope = 3;
    else if (settings.secondOption)
        m_scope = 1;
    else if (settings.firstOption)
        m_scope = 2;
    // One flag decides both values: a run with kCriteriaFirstOperation sets result-list mode and
    // cannot be repeated for any view.
    const bool resultList = (settings.criteria.flags & kCriteriaFirstOperation) != 0;
    m_resultListMode = resultList ? 1 : 0;
    m_repeatable = !resultList;
}

bool CFindMarkState::canRepeatFor(int viewId) const
{
    if ((m_settings.criteria.flags & (0x1000000u | 0x2000000u)) == 0) return m_repeatable;
    return m_repeatable && viewId == m_owner;
}

CFindMarkState& activeFileMask()
{
    static CFindMarkState state;
    return state;
}
