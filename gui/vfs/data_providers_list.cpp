/*
 * Keeps an ordered set of providers with one current index, and the last folder seen under each
 * provider name. The empty list's index, UINT64_MAX, fails every range check, so questions about
 * the current provider get a neutral answer instead of an access out of bounds. restoreFolders()
 * and rememberFolders() move folders between the providers and the single folder memory.
 */
#include "gui/vfs/data_providers_list.h"

namespace vfs {

CDataProvidersList::CDataProvidersList(QObject* parent) : QObject(parent) {}

CDataProvidersList::~CDataProvidersList() = default;

ProviderPtr CDataProvidersList::at(uint64_t index) const
{
    if (index >= m_providers.size()) return ProviderPtr();
    return m_providers[index];
}

int CDataProvidersList::add(const ProviderPtr& provider)
{
    if (provider.isNull()) return -1;
    m_providers.push_back(provider);
    // Later additions leave the index alone, and it stays valid because providers are never
    // removed.
    if (m_providers.size() == 1) m_currentIndex = 0;
    return static_cast<int>(m_providers.size() - 1);
}

void CDataProvidersList::setCurrentIndex(uint64_t index)
{
    if (m_providers.empty()) {
        m_currentIndex = UINT64_MAX;
    } else {
        // With three providers, 2 stays 2 and 3 becomes 0.
        m_currentIndex = index < m_providers.size() ? index : 0;
    }
}

void CDataProvidersList::setCurrentPath(const QString& path, bool isFolder)
{
    if (m_currentIndex < m_providers.size()) m_providers[m_currentIndex]->setCurrentPath(path, isFolder);
}

const CFileDataItem& CDataProvidersList::currentItemAt(uint64_t index) const
{
    // Static because a reference to it is returned and must outlive the call.
    static const CFileDataItem empty;
    if (index >= m_providers.size()) return empty;
    return m_providers[index]->currentItem();
}

QString CDataProvidersList::fromOsPath(const QString& path) const
{
    ProviderPtr provider = current();
    return provider.isNull() ? path : provider->fromOsPath(path);
}

bool CDataProvidersList::isCurrentLocal() const
{
    ProviderPtr provider = current();
    // No provider counts as local, which matches fromOsPath() handing the path back unchanged.
    return provider.isNull() || provider->isLocal();
}

int CDataProvidersList::currentComputerId() const
{
    ProviderPtr provider = current();
    return provider.isNull() ? -1 : provider->computerId();
}

void CDataProvidersList::restoreFolders()
{
    for (const ProviderPtr& provider : m_providers) CFolderMemory::instance().restore(provider);
}

void CDataProvidersList::rememberFolders()
{
    for (const ProviderPtr& provider : m_providers) CFolderMemory::instance().remember(provider);
}

smart_ptr<CDataProvidersList> makeProvidersList() { return adoptSmart(new CDataProvidersList()); }

CFolderMemory& CFolderMemory::instance()
{
    static CFolderMemory memory;
    return memory;
}

bool CFolderMemory::restore(const ProviderPtr& provider)
{
    if (provider.isNull()) return false;
    // Held through exists() and setCurrentPath() too, so neither may wait for another thread that
    // needs this memory.
    ScopedCriticalSectionLock guard(m_lock);
    auto found = m_lastFolder.constFind(provider->name());
    if (found == m_lastFolder.constEnd()) return false;
    const QString folder = found.value();
    if (!provider->exists(folder, nullptr)) return false;
    provider->setCurrentPath(folder, true);
    return true;
}

void CFolderMemory::remember(const ProviderPtr& provider)
{
    if (provider.isNull()) return;
    ScopedCriticalSectionLock guard(m_lock);
    // Inserts or replaces, so of two providers with the same name the later one in the list wins.
    m_lastFolder[provider->name()] = provider->currentItem().folderPath;
}

void CFolderMemory::clearForTest()
{
    ScopedCriticalSectionLock guard(m_lock);
    m_lastFolder.clear();
}

}  // namespace vfs
