// The viewer's data source: everything the viewer shows, searches, copies or
// saves comes through HEXView::screenbuffer::IDataFile, implemented by
// CDataFile over one IRIO of an engine object. CObjectStreams lists the
// streams of the viewed object; each CStreamEntry holds a CDataFile for
// every access mode the stream answers.
//
// Level operations address the objects below this one: level 0 is the
// object that holds this one's bytes, level 1 the one below it, and so on.
// No operation throws or reports; a failure gives the operation's empty
// answer. Reads and writes pass the window's I/O status record.
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>

#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"
#include "gui/app/rstring.h"

class CRIoStatus;

namespace HEXView {
namespace screenbuffer {

class IDataFile {
public:
    virtual ~IDataFile() = default;

    // 0 a file of a file system, 1 any other object, 2 unknown.
    virtual int kind() = 0;
    virtual uint32_t write(int64_t offset, const void* source, int32_t count) = 0;
    virtual uint32_t read(int64_t offset, void* destination, int32_t count) = 0;
    // 0 standard, 1 unlimited, 2 direct, 3 allocation.
    virtual int mode() = 0;
    virtual common::RString name() = 0;
    virtual void setName(const QString& text) = 0;
    virtual int64_t refreshSize() = 0;
    virtual bool hasParent() = 0;
    // The object at the level (new reference, null when none); the range is
    // translated into it.
    virtual IRIO* parentObject(int level, int64_t& offset, int64_t& length) = 0;
    virtual bool levelName(int64_t offset, QString& text, int level) = 0;
    virtual bool levelKind(int64_t offset, int& kind, int level) = 0;
    virtual int64_t levelSize(int64_t offset, int level) = 0;
    virtual int64_t levelOffset(int64_t offset, int level) = 0;
    virtual int64_t levelSector(int64_t offset, int level) = 0;
    virtual int64_t levelRecord(int64_t offset, int level) = 0;
    virtual int levelRecordSize(int64_t offset, int level) = 0;
    virtual bool isValid() = 0;
    virtual bool isReadOnly() = 0;
    virtual bool driveLocation(int& driveIndex, int64_t& offset) = 0;
    virtual IRIO* object() = 0;
    virtual IRInfos* infos() = 0;
    // The known file type at the offset (its id, 0 for none); the text gets
    // its name, at most 128 characters.
    virtual uint32_t fileTypeAt(int64_t offset, char16_t* text128) = 0;
    virtual int sectorSize() = 0;
    virtual int64_t sectorCount() = 0;
    virtual int recordSize() = 0;
    virtual int64_t recordCount() = 0;
};

// Flags of a CDataFile (those of its stream entry).
constexpr int kDataFileResident = 1;
constexpr int kDataFileReadOnly = 2;
constexpr int kDataFileDefault = 4;

class CDataFile : public IDataFile {
public:
    // A sector size of 0 or less becomes 512. Without an object every
    // operation answers its empty value and the file is read-only.
    CDataFile(IRIO* object, CRIoStatus* status, int flags, const QString& name, int sectorSize, int mode);
    ~CDataFile() override;

    int kind() override { return m_kind; }
    uint32_t write(int64_t offset, const void* source, int32_t count) override;
    uint32_t read(int64_t offset, void* destination, int32_t count) override;
    int mode() override { return m_mode; }
    common::RString name() override { return m_name; }
    void setName(const QString& text) override { m_name = text; }
    int64_t refreshSize() override;
    bool hasParent() override { return m_hasParent; }
    IRIO* parentObject(int level, int64_t& offset, int64_t& length) override;
    bool levelName(int64_t offset, QString& text, int level) override;
    bool levelKind(int64_t offset, int& kind, int level) override;
    int64_t levelSize(int64_t offset, int level) override;
    int64_t levelOffset(int64_t offset, int level) override;
    int64_t levelSector(int64_t offset, int level) override;
    int64_t levelRecord(int64_t offset, int level) override;
    int levelRecordSize(int64_t offset, int level) override;
    bool isValid() override { return m_valid; }
    bool isReadOnly() override { return m_readOnly; }
    bool driveLocation(int& driveIndex, int64_t& offset) override;
    IRIO* object() override;
    IRInfos* infos() override;
    uint32_t fileTypeAt(int64_t offset, char16_t* text128) override;
    int sectorSize() override { return m_sectorSize; }
    int64_t sectorCount() override { return m_sectorCount; }
    int recordSize() override { return m_recordSize; }
    int64_t recordCount() override { return m_recordCount; }

    CRIoStatus* status() const { return m_status; }

private:
    void setUp(const QString& name);

    CRIoStatus* m_status;
    if_ptr<IRIO> m_object;
    bool m_valid;
    bool m_hasParent = false;
    int m_kind = 2;
    bool m_readOnly = true;
    int m_sectorSize;
    int m_recordSize = 0;
    int64_t m_sectorCount = 0;
    int64_t m_recordCount = 0;
    // Refreshed by a search task's thread while the view reads and refreshes
    // it on the user-interface thread.
    std::atomic<int64_t> m_size{0};
    common::RString m_name;
    int m_mode;
    int m_flags;
};

// The unit of a data source: the record size of a file-system file that
// has one, else the sector size; never outside 1 byte to 1 MiB (a size taken
// from a scanned structure outside that is 512).
uint32_t unitSizeOf(IDataFile* file);
// The translated "Record" or "Sector", by the same rule.
QString unitNameOf(IDataFile* file);
// A size read from the infos of an object: 512 outside 1 to 1 MiB.
int boundedUnitSize(int64_t size);

// One step down from (offset, length) of the object: the object that holds
// those bytes byte for byte (new reference) with the range translated into
// it, or null.
IRIO* stepDown(IRIO* object, int64_t& offset, int64_t& length);

// The `kind` value of an object's infos (2 without infos or type).
int objectKind(IRInfos* infos);

// The sector size of a viewed object: its own, else the first found on the
// way down, else 2048 for an optical drive at the bottom, else 512.
int viewedSectorSize(IRIO* object);

}  // namespace screenbuffer
}  // namespace HEXView

// One stream of the viewed object with a data source for every access mode
// it answers.
class CStreamEntry {
public:
    CStreamEntry(IRIO* object, CRIoStatus* status, int flags, int sectorSize, const QString& label);
    ~CStreamEntry();
    CStreamEntry(const CStreamEntry&) = delete;
    CStreamEntry& operator=(const CStreamEntry&) = delete;

    bool isValid() const { return m_valid; }
    QString label() const { return m_label; }
    int flags() const { return m_flags; }
    // Null when the mode does not exist.
    HEXView::screenbuffer::CDataFile* dataFile(int mode) const;
    // Names every data source by its mode, translated.
    void renameModes();

private:
    bool m_valid;
    QString m_label;
    int m_flags;
    HEXView::screenbuffer::CDataFile* m_modes[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The viewed object with the ordered list of its streams.
class CObjectStreams {
public:
    CObjectStreams(IRIO* object, CRIoStatus* status, const QString& displayName);
    ~CObjectStreams();
    CObjectStreams(const CObjectStreams&) = delete;
    CObjectStreams& operator=(const CObjectStreams&) = delete;

    IRIO* object() const { return m_object.get(); }
    QString displayName() const { return m_displayName; }
    CStreamEntry* stream(int index) const;
    int count() const { return static_cast<int>(m_streams.size()); }
    int defaultStream() const { return m_defaultStream; }
    bool sectorSizeFound() const { return m_sectorSizeFound; }
    void renameModes();

private:
    if_ptr<IRIO> m_object;
    QString m_displayName;
    bool m_sectorSizeFound = false;
    int m_defaultStream = 0;
    QList<CStreamEntry*> m_streams;
};
