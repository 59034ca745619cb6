// vfs::CDataProvidersList: the ordered providers one window works with and
// the index of the current one (-1 while empty), and the process-wide memory
// of the last folder of each provider name within one run.
//
// Lists have no lock: the user-interface thread builds and changes them, and
// a drive task may read the current provider from its own thread. The
// folder memory is guarded by its own critical section.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

#include "engine/runtime/critical_section.h"
#include "gui/vfs/file_data_provider.h"

namespace vfs {

class CDataProvidersList : public QObject,
                           public smart_ptr_data<CDataProvidersList, 1, objects_counter::CKiller<CDataProvidersList>> {
    Q_OBJECT

public:
    explicit CDataProvidersList(QObject* parent = nullptr);
    ~CDataProvidersList() override;

    uint64_t count() const { return m_providers.size(); }
    // Null when the index is not below the count.
    ProviderPtr at(uint64_t index) const;
    // Appends (a null pointer: nothing, -1); the first provider becomes
    // current. Answers the new index.
    int add(const ProviderPtr& provider);
    int currentIndex() const { return static_cast<int>(m_currentIndex); }
    // An empty list: -1; an index not below the count: 0.
    void setCurrentIndex(uint64_t index);
    ProviderPtr current() const { return at(m_currentIndex); }
    void setCurrentPath(const QString& path, bool isFolder);
    // The provider's current item, or one process-wide empty item.
    const CFileDataItem& currentItemAt(uint64_t index) const;
    const CFileDataItem& currentItem() const { return currentItemAt(m_currentIndex); }
    // The current provider's conversion; the path unchanged without one.
    QString fromOsPath(const QString& path) const;
    bool isCurrentLocal() const;
    int currentComputerId() const;

    void restoreFolders();
    void rememberFolders();

private:
    std::vector<ProviderPtr> m_providers;
    uint64_t m_currentIndex = UINT64_MAX;
};

// A new empty list held by its first smart pointer.
smart_ptr<CDataProvidersList> makeProvidersList();

class CFolderMemory {
public:
    static CFolderMemory& instance();

    // Makes the remembered folder of the provider's name its current item
    // when that folder still exists; false otherwise.
    bool restore(const ProviderPtr& provider);
    // Stores the folder of the provider's current item (an empty one too).
    void remember(const ProviderPtr& provider);

    // Test hook: forgets every folder.
    void clearForTest();

private:
    CFolderMemory() = default;
    CriticalSection m_lock;
    QMap<QString, QString> m_lastFolder;
};

}  // namespace vfs

using ProvidersListPtr = smart_ptr<vfs::CDataProvidersList>;
