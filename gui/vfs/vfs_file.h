// file_system::CVfsFile: a QIODevice over a file opened through the engine
// VFS of a place's data provider, so that files on a remote computer can be
// read and written like local ones; file_system::CVfsTextStream: a
// QTextStream that owns such a device.
//
// The device hands at most 2^31 bytes to one engine call (the engine counts
// in 32 bits) and goes on with the rest. Destroying an open device closes
// it, which flushes the engine file; destroying a text stream flushes its
// text into the file first.
#pragma once

#include <QIODevice>
#include <QTextStream>

#include <cstdint>

#include "engine/io/irio_sequential.h"
#include "engine/objects/if_ptr.h"
#include "gui/vfs/virtual_path.h"

namespace file_system {

// Engine open flags of a device open mode and the create choice.
uint32_t engineOpenFlags(QIODevice::OpenMode mode, bool create);

class CVfsFile : public QIODevice {
    Q_OBJECT

public:
    explicit CVfsFile(QObject* parent = nullptr);
    ~CVfsFile() override;

    // Closes an open device first; false for a null path.
    bool open(const VirtualPathPtr& path, QIODevice::OpenMode mode, bool create);
    // Opens the stored path again. Only a mode that writes creates the file:
    // a read-only open never replaces what is there.
    bool open(QIODevice::OpenMode mode) override;
    void close() override;

    qint64 size() const override;
    qint64 pos() const override;
    bool seek(qint64 pos) override;
    qint64 bytesAvailable() const override;

    // The engine file's flush; false without one.
    bool flush();
    VirtualPathPtr path() const { return m_path; }
    // The OS error of the last failed open (0 after a good one, or when the
    // path has no engine VFS).
    uint32_t openError() const { return m_openError; }

protected:
    // Opens the stored path through its provider's engine VFS.
    virtual bool openEngineFile(QIODevice::OpenMode mode, bool create);

    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    // Moves the bytes in engine calls of at most 2^31 bytes each.
    qint64 transfer(bool write, char* data, qint64 maxSize);

    if_ptr<IRIOSequential> m_engineFile;
    VirtualPathPtr m_path;
    uint32_t m_openError = 0;
};

class CVfsTextStream : public QTextStream {
public:
    CVfsTextStream();
    // Flushes the pending text into the file and detaches it before the
    // file goes, so that the stream never writes into a dead device.
    ~CVfsTextStream();
    CVfsTextStream(const CVfsTextStream&) = delete;
    CVfsTextStream& operator=(const CVfsTextStream&) = delete;

    // Text mode is added to the mode.
    bool open(const VirtualPathPtr& path, QIODevice::OpenMode mode, bool create);
    void close();
    void flush();

    CVfsFile& file() { return m_file; }

private:
    CVfsFile m_file;
};

}  // namespace file_system
