// CKnownFileTypesStore: which file types a raw scan looks for. It keeps what
// the user changed against the defaults taken from the engine's raw-scan
// recogniser at start-up (userOn: switched on though off by default, kept in
// parameter 177; userOff: switched off though on by default, parameter 178)
// and pushes defaults plus changes into the recogniser. A type registered
// after the defaults were taken counts as on by default; types flagged
// NO_SCAN (0x10) are never enabled and enter no set.
//
// Used from the user-interface thread and from scan tasks: every operation
// holds one re-entrant critical section (spin count 4000) for its whole run.
#pragma once

#include <QSet>

#include "engine/runtime/critical_section.h"

class CKnownFileTypesStore {
public:
    static CKnownFileTypesStore& instance();

    void initDefaults();
    void loadFromParams();
    void saveToParams();
    // Without force only when a change is pending.
    void apply(bool force);
    void applyDefaults();
    void markChanged();
    void captureSelection();
    // Adds (without emptying them) the differences between the recogniser's
    // state and the defaults.
    void computeSelection(QSet<unsigned int>& on, QSet<unsigned int>& off);

    bool changed();
    QSet<unsigned int> defaultOn();
    QSet<unsigned int> defaultOff();
    QSet<unsigned int> userOn();
    QSet<unsigned int> userOff();

    // Every set emptied, nothing pending, as in a new process.
    void resetForTest();

private:
    // The member's value, read under the store's lock.
    template <class T>
    T lockedCopy(const T& member);
    CKnownFileTypesStore() = default;
    void push(bool force, bool withUserSets);

    CriticalSection m_section;
    bool m_changed = false;
    QSet<unsigned int> m_defaultOn;
    QSet<unsigned int> m_defaultOff;
    QSet<unsigned int> m_userOn;
    QSet<unsigned int> m_userOff;
    QSet<unsigned int> m_scratch;
};
