/*
 * Works out which file types the raw-scan recogniser looks for by laying the user's changes over
 * the default state. The defaults are read from the recogniser itself, so they must be taken
 * before anything is pushed into it, and loading the stored changes pushes at once. Capturing
 * turns the recogniser's present state back into changes; saving writes the changes as last loaded
 * or captured. Nested calls take the one lock again, so it has to be re-entrant.
 */
#include "gui/app/known_file_types_store.h"

#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/app/param_store.h"

namespace {

constexpr uint32_t kRawScanRecognizer = 1;

template <typename Visit>
void forEachEnabledType(Visit visit)
{
    const CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(kRawScanRecognizer);
    if (recognizer == nullptr) return;
    uint32_t id = 0;
    uint64_t cursor = 0;
    while (recognizer->NextType(&id, &cursor)) visit(id);
}

// Every registered id with a descriptor whose flags lack NO_SCAN.
template <typename Visit>
void forEachScannableType(Visit visit)
{
    uint32_t id = 0;
    uint64_t cursor = 0;
    while (NextFileType(&id, &cursor)) {
        const CRFileType* type = FindFileType(id);
        if (type == nullptr || (type->GetFlags() & NO_SCAN) != 0) continue;
        visit(id);
    }
}

}  // namespace

CKnownFileTypesStore& CKnownFileTypesStore::instance()
{
    static CKnownFileTypesStore store;
    return store;
}

void CKnownFileTypesStore::initDefaults()
{
    ScopedCriticalSectionLock lock(m_section);
    m_defaultOn.clear();
    m_defaultOff.clear();
    forEachEnabledType([this](uint32_t id) { m_defaultOn.insert(id); });
    forEachScannableType([this](uint32_t id) {
        // Needs m_defaultOn complete, so the enabled types are read first. Without a recogniser
        // that set stays empty and the scannable types all count as off.
        if (!m_defaultOn.contains(id)) m_defaultOff.insert(id);
    });
}

void CKnownFileTypesStore::loadFromParams()
{
    ScopedCriticalSectionLock lock(m_section);
    const CParamStore& params = CParamStore::instance();
    // kFileTypesChecked holds the types the user switched on, kFileTypes those switched off;
    // saveToParams must keep the same pairing.
    m_userOn = params.getSet(param_id::kFileTypesChecked);
    m_userOff = params.getSet(param_id::kFileTypes);
    push(true, true);
}

void CKnownFileTypesStore::saveToParams()
{
    ScopedCriticalSectionLock lock(m_section);
    CParamStore& params = CParamStore::instance();
    params.setSet(param_id::kFileTypesChecked, m_userOn);
    params.setSet(param_id::kFileTypes, m_userOff);
}

void CKnownFileTypesStore::apply(bool force)
{
    ScopedCriticalSectionLock lock(m_section);
    push(force, true);
}

void CKnownFileTypesStore::applyDefaults()
{
    ScopedCriticalSectionLock lock(m_section);
    push(true, false);
}

void CKnownFileTypesStore::push(bool force, bool withUserSets)
{
    if (!force && !m_changed) return;
    m_changed = false;
    CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(kRawScanRecognizer);
    if (recognizer == nullptr) return;
    recognizer->Clear();
    // Walks the registry, not the user's sets, so a stored id that is not registered or not
    // scannable is passed over. The user's choice is tested before the default, and m_userOn wins
    // if an id is in both user sets.
    forEachScannableType([&](uint32_t id) {
        if (withUserSets && m_userOn.contains(id)) {
            recognizer->AddType(id);
            return;
        }
        if (withUserSets && m_userOff.contains(id)) return;
        if (m_defaultOff.contains(id)) return;
        recognizer->AddType(id);
    });
}

void CKnownFileTypesStore::markChanged()
{
    ScopedCriticalSectionLock lock(m_section);
    m_changed = true;
}

void CKnownFileTypesStore::captureSelection()
{
    ScopedCriticalSectionLock lock(m_section);
    // computeSelection only inserts, so old entries would survive without this.
    m_userOn.clear();
    m_userOff.clear();
    computeSelection(m_userOn, m_userOff);
}

// With defaults on {1, 2} and off {3}, and 1 and 3 enabled now, on receives 3 and off receives 2.
// A scannable type in neither default set lands in on while enabled and in off otherwise.
void CKnownFileTypesStore::computeSelection(QSet<unsigned int>& on, QSet<unsigned int>& off)
{
    ScopedCriticalSectionLock lock(m_section);
    m_scratch.clear();
    forEachEnabledType([&](uint32_t id) {
        m_scratch.insert(id);
        if (!m_defaultOn.contains(id)) on.insert(id);
    });
    forEachScannableType([&](uint32_t id) {
        if (!m_scratch.contains(id) && !m_defaultOff.contains(id)) off.insert(id);
    });
    m_scratch.clear();
}

// Takes a reference so that the member is read under the lock; a value parameter would be copied
// before it. The result is built before the lock is released.
template <class T>
T CKnownFileTypesStore::lockedCopy(const T& member)
{
    ScopedCriticalSectionLock lock(m_section);
    return member;
}

bool CKnownFileTypesStore::changed() { return lockedCopy(m_changed); }

QSet<unsigned int> CKnownFileTypesStore::defaultOn() { return lockedCopy(m_defaultOn); }

QSet<unsigned int> CKnownFileTypesStore::defaultOff() { return lockedCopy(m_defaultOff); }

QSet<unsigned int> CKnownFileTypesStore::userOn() { return lockedCopy(m_userOn); }

QSet<unsigned int> CKnownFileTypesStore::userOff() { return lockedCopy(m_userOff); }

void CKnownFileTypesStore::resetForTest()
{
    ScopedCriticalSectionLock lock(m_section);
    m_changed = false;
    m_defaultOn.clear();
    m_defaultOff.clear();
    m_userOn.clear();
    m_userOff.clear();
    m_scratch.clear();
}
