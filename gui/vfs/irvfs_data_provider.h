// vfs::CIRVfsDataProvider: the data provider over the engine VFS of one
// computer of an engine container, or over the local operating system's
// mount points (GetOsVfs) when the computer offers none.
//
// The provider's id is its untranslated name ("Local Computer", "Remote
// Computer" or the computer's host name), so places remembered in the
// settings file survive a change of the user-interface language; its name
// is the translated text shown to the user.
#pragma once

#include <QString>
#include <QStringList>

#include <list>
#include <string>
#include <vector>

#include "engine/objects/if_ptr.h"
#include "engine/objects/ifs_container.h"
#include "gui/vfs/file_data_provider.h"

namespace vfs {

struct ComputerRef {
    enum Kind : int { ContainerComputer = 0, OsFileSystem = 1 };
    int kind = OsFileSystem;
    IRIfsContainer* container = nullptr;  // not owned; used while the provider is built
    int index = -1;
};

// Computer id of a provider that fell back to the OS file system.
constexpr int kOsVfsComputerId = -3;

class CIRVfsDataProvider : public CFileDataProvider {
    Q_OBJECT

public:
    CIRVfsDataProvider(QObject* parent, const ComputerRef& computer, const QString& folder,
                       const QStringList& nameFilters, int filterBits);
    ~CIRVfsDataProvider() override;

    void setPath(const QString& folder) override;
    void setNameFilters(const QStringList& filters) override;
    void setFilter(int bits) override;
    QStringList nameFilters() const override { return m_nameFilters; }
    int filter() const override { return m_filterBits; }
    bool makePath(const QString& path, QString& error, const VfsItemInfo* info = nullptr) override;
    bool exists(const QString& path, int* attributes) override;
    bool isWritable(const QString& folder, QString& reason) override;
    bool rename(const QString& path, const QString& newName, QString& error) override;
    bool removeFile(const QString& path, QString& error) override;
    bool removeFolder(const QString& path, QString& error) override;
    qint64 freeSpace(const QString& folder) override;
    bool mountVolume(const QString& path) override;
    bool isWindowsStyleVfs() const override { return m_windowsStyleVfs; }
    bool folderExists(const QString& folder) override;
    void clearPath() override { m_listingFolder.clear(); }
    bool first(const QString& folder) override;
    bool next() override;
    IRVfs* vfs() const override { return m_vfs.get(); }
    QString id() const override { return m_id; }
    CFileDataItem itemInfo(const QString& path) override;
    bool isValidName(const QString& name, int fileSystemKind) override;
    bool isValidPath(const QString& path, int mode) override;
    bool needsNetworkLogon(const QString& path, QString& error) override;
    bool connectNetworkPath(const QString& path, const QString& user, const QString& password, QString& error) override;

    // The folder the next listing walks.
    QString listingFolder() const { return m_listingFolder; }

private:
    QString errorText(uint32_t code) const;
    void rebuildDirFilters();
    bool buildItem(const QString& path, const VfsItemInfo& info, const VfsVolumeInfoRecord& volume,
                   CFileDataItem& item) const;

    QString m_id;
    QString m_listingFolder;
    if_ptr<IRVfs> m_vfs;
    if_ptr<IRVfsDirEnum> m_dirEnum;
    bool m_windowsStyleVfs = false;
    int m_filterBits = 3;
    QStringList m_nameFilters{QStringLiteral("*")};
    std::list<std::u16string> m_patternStore;  // elements do not move
    std::vector<NameMask> m_dirFilters;
    std::vector<char16_t> m_nameBuffer;
};

// A new engine provider held by its first smart pointer: the given
// computer, no listing folder, the filters ["*"] and 3.
ProviderPtr makeEngineProvider(const ComputerRef& computer);

}  // namespace vfs
