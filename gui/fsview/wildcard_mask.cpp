/*
 * Splits a text into masks and tests names against them one by one until one matches. setMasks
 * stores the masks and the case flag that matches later uses; matchOne needs no list.
 */
#include "gui/fsview/wildcard_mask.h"

namespace file_system {

bool CWildcardMaskList::setMasks(const QString* text, bool caseSensitive, bool extensionForm, QChar separator)
{
    m_parsed = false;
    // The old masks and flags stay; only the parsed flag is gone.
    if (text == nullptr) return false;
    m_caseSensitive = caseSensitive;
    m_extensionForm = extensionForm;
    m_masks.clear();
    const qsizetype length = text->size();
    qsizetype at = 0;
    while (at < length) {
        while (at < length && text->at(at) == u' ') ++at;
        qsizetype end = text->indexOf(separator, at);
        if (end < 0) end = length;
        // Skips empty pieces, so ";;" adds no mask.
        if (end > at) {
            QString mask = text->mid(at, end - at);
            if (extensionForm) mask.prepend(QStringLiteral("*."));
            m_masks.append(mask);
        }
        at = end + 1;
    }
    m_parsed = true;
    return true;
}

void CWildcardMaskList::clear()
{
    m_masks.clear();
    m_parsed = false;
}

bool CWildcardMaskList::matches(const QString* name) const
{
    const QString empty;
    const QString& subject = name != nullptr ? *name : empty;
    for (const QString& mask : m_masks)
        if (matchOne(mask, subject, m_caseSensitive)) return true;
    return false;
}

bool CWildcardMaskList::matchOne(const QString& mask, const QString& name, bool caseSensitive)
{
    const QChar* m = mask.constData();
    const QChar* n = name.constData();
    const qsizetype ml = mask.size();
    const qsizetype nl = name.size();
    auto same = [caseSensitive](QChar a, QChar b) { return a == b || (!caseSensitive && a.toLower() == b.toLower()); };
    qsizetype mi = 0, ni = 0;
    qsizetype starMask = -1, starName = 0;
    while (ni < nl) {
        // Tested before the plain comparison; otherwise a star in the name would use up the mask's
        // star as an ordinary character.
        if (mi < ml && m[mi] == u'*') {
            while (mi < ml && m[mi] == u'*') ++mi;
            if (mi == ml) return true;
            starMask = mi;
            starName = ni;
        } else if (mi < ml && (m[mi] == u'?' || same(m[mi], n[ni]))) {
            ++mi;
            ++ni;
        } else if (starMask >= 0) {
            // The last star takes one more character of the name.
            mi = starMask;
            // Only the last star is retried. "*bc" on "abbc" pairs b with the first b, fails at c,
            // moves the start to the second b and matches.
            ni = ++starName;
        } else {
            return false;
        }
    }
    while (mi < ml && m[mi] == u'*') ++mi;
    // The name is used up, so anything but stars left in the mask means no match.
    return mi == ml;
}

}  // namespace file_system
