// CWildcardMaskList: the name masks of the "Files:" and "File Extensions:"
// criteria, separated by a separator character, with "*" (any run, none
// too) and "?" (one character), matched with or without regard to case.
//
// A run of stars counts as one star, and a "*" in a name is an ordinary
// character. Matching is linear in the name per star (one backtrack point),
// so long names and many stars stay cheap.
#pragma once

#include <QString>
#include <QStringList>

namespace file_system {

class CWildcardMaskList {
public:
    // Clears the parsed flag; false for a missing text; otherwise stores the
    // flags and parses the text.
    bool setMasks(const QString* text, bool caseSensitive, bool extensionForm, QChar separator = u';');
    void clear();
    // True when the name matches one of the masks; null counts as empty; an
    // empty list matches nothing.
    bool matches(const QString* name) const;
    bool matches(const QString& name) const { return matches(&name); }

    const QStringList& masks() const { return m_masks; }
    bool isParsed() const { return m_parsed; }
    bool isCaseSensitive() const { return m_caseSensitive; }
    bool isExtensionForm() const { return m_extensionForm; }

    // One mask against one name.
    static bool matchOne(const QString& mask, const QString& name, bool caseSensitive);

private:
    QStringList m_masks;
    bool m_caseSensitive = true;
    bool m_parsed = false;
    bool m_extensionForm = false;
};

}  // namespace file_system
