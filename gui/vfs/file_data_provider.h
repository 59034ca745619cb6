// vfs::CFileDataProvider: the one interface through which windows browse and
// change the files and folders of a source (the local computer, or a remote
// computer through the engine's virtual file system).
//
// A provider is shared by reference count (smart_ptr); its creator holds
// the first reference. Operations never throw: they answer false, -1, an
// empty text or the default item, and set an error text where they take one.
// A listing (first / next) belongs to the provider object; starting another
// ends the previous one.
#pragma once

#include <QChar>
#include <QObject>
#include <QString>
#include <QStringList>

#include "engine/io/vfs.h"
#include "gui/app/smart_ptr.h"
#include "gui/vfs/file_data_item.h"

namespace vfs {

class CFileDataProvider : public QObject,
                          public smart_ptr_data<CFileDataProvider, 1, objects_counter::CKiller<CFileDataProvider>> {
    Q_OBJECT

public:
    // Listing filter bits.
    static constexpr int kListFolders = 1;
    static constexpr int kListFiles = 2;
    // Flag bits.
    static constexpr int kFlagLocal = 1;
    static constexpr int kFlagWindowsStyle = 2;

    // The parent is accepted and not set.
    CFileDataProvider(QObject* parent, const QString& name, int computerId);
    ~CFileDataProvider() override;

    virtual void setPath(const QString& folder) = 0;
    virtual void setNameFilters(const QStringList& filters) = 0;
    virtual void setFilter(int bits) = 0;
    virtual QStringList nameFilters() const = 0;
    virtual int filter() const = 0;
    virtual bool makePath(const QString& path, QString& error, const VfsItemInfo* info = nullptr) = 0;
    virtual bool exists(const QString& path, int* attributes) = 0;
    virtual bool isWritable(const QString& folder, QString& reason) = 0;
    virtual bool rename(const QString& path, const QString& newName, QString& error) = 0;
    virtual bool removeFile(const QString& path, QString& error) = 0;
    virtual bool removeFolder(const QString& path, QString& error) = 0;
    virtual qint64 freeSpace(const QString& folder) = 0;
    virtual bool mountVolume(const QString& path) = 0;
    virtual bool isWindowsStyleVfs() const = 0;
    virtual bool folderExists(const QString& folder) = 0;
    virtual void clearPath() = 0;
    virtual bool first(const QString& folder) = 0;
    virtual bool next() = 0;
    virtual const CFileDataItem& currentEntry() const { return m_currentEntry; }
    virtual IRVfs* vfs() const = 0;
    virtual QString name() const { return m_name; }
    // The identifier kept with remembered places.
    virtual QString id() const { return m_name; }
    virtual void setCurrentPath(const QString& path, bool isFolder);
    virtual const CFileDataItem& currentItem() const { return m_currentItem; }
    virtual bool isRemote() const { return !isLocal(); }
    virtual bool isLocal() const { return (m_flags & kFlagLocal) != 0; }
    virtual bool isWindowsStyle() const { return (m_flags & kFlagWindowsStyle) != 0; }
    virtual int computerId() const { return m_computerId; }
    virtual CFileDataItem itemInfo(const QString& path) = 0;
    virtual bool isValidName(const QString& name, int fileSystemKind) = 0;
    virtual bool isValidPath(const QString& path, int mode) = 0;
    virtual QString toNativeSeparators(const QString& path) const;
    virtual QString fromNativeSeparators(const QString& path) const;
    virtual QChar separator() const { return m_separator; }
    virtual bool toOsPath(const QString& path, QString& osPath) const;
    virtual bool fromOsPath(const QString& osPath, QString& path) const;
    virtual QString toOsPath(const QString& path) const;
    virtual QString fromOsPath(const QString& osPath) const;
    virtual bool needsNetworkLogon(const QString& path, QString& error);
    virtual bool connectNetworkPath(const QString& path, const QString& user, const QString& password, QString& error);

protected:
    QString m_name;
    QChar m_separator = QLatin1Char('/');
    CFileDataItem m_currentItem;
    CFileDataItem m_currentEntry;
    int m_computerId;
    int m_flags = 0;
};

}  // namespace vfs

using ProviderPtr = smart_ptr<vfs::CFileDataProvider>;
