#include "gui/vfs/vfs_file.h"

#include <algorithm>
#include <string>

namespace file_system {

namespace {

// Engine open flags.
constexpr uint32_t kOpenRead = 0x1;
constexpr uint32_t kOpenWrite = 0x2;
constexpr uint32_t kOpenCreate = 0x4;
constexpr uint32_t kOpenAppend = 0x8;
constexpr uint32_t kOpenWriteThrough = 0x10;

// The most one engine call moves: its count is unsigned 32-bit.
constexpr qint64 kMaxChunk = qint64(1) << 31;

}  // namespace

uint32_t engineOpenFlags(QIODevice::OpenMode mode, bool create)
{
    uint32_t flags = 0;
    if (mode.testFlag(QIODevice::ReadOnly)) flags |= kOpenRead;
    if (mode.testFlag(QIODevice::WriteOnly)) flags |= kOpenWrite;
    if (create) flags |= kOpenCreate;
    if (mode.testFlag(QIODevice::Append) && !mode.testFlag(QIODevice::Truncate)) flags |= kOpenAppend;
    if (mode.testFlag(QIODevice::Unbuffered)) flags |= kOpenWriteThrough;
    return flags;
}

CVfsFile::CVfsFile(QObject* parent) : QIODevice(parent) {}

CVfsFile::~CVfsFile()
{
    if (m_engineFile) close();
}

bool CVfsFile::open(const VirtualPathPtr& path, QIODevice::OpenMode mode, bool create)
{
    if (isOpen() || m_engineFile) close();
    if (!path) return false;
    m_path = path;
    return openEngineFile(mode, create);
}

bool CVfsFile::open(QIODevice::OpenMode mode) { return openEngineFile(mode, mode.testFlag(QIODevice::WriteOnly)); }

bool CVfsFile::openEngineFile(QIODevice::OpenMode mode, bool create)
{
    m_openError = 0;
    IRVfs* engine = virtualPathVfs(m_path);
    if (engine == nullptr) return false;
    const std::u16string name = QString(m_path->path()).toStdU16String();
    m_engineFile.attach(engine->OpenFile(nullptr, name.c_str(), engineOpenFlags(mode, create), &m_openError));
    if (!m_engineFile) return false;
    return QIODevice::open(mode);
}

void CVfsFile::close()
{
    QIODevice::close();
    if (m_engineFile) {
        m_engineFile->Flush();
        m_engineFile.reset();
    }
}

qint64 CVfsFile::size() const { return m_engineFile ? m_engineFile->GetSize() : -1; }

qint64 CVfsFile::pos() const { return m_engineFile ? m_engineFile->Tell() : -1; }

bool CVfsFile::seek(qint64 pos)
{
    if (!m_engineFile) return false;
    if (!QIODevice::seek(pos)) return false;
    m_engineFile->Seek(pos, 0);
    return m_engineFile->Tell() == pos;
}

qint64 CVfsFile::bytesAvailable() const
{
    if (!m_engineFile) return 0;
    // The engine's remainder and what the device has read ahead of its own
    // position: together the size less the device's position.
    return std::max<qint64>(m_engineFile->GetSize() - QIODevice::pos(), 0);
}

bool CVfsFile::flush() { return m_engineFile ? m_engineFile->Flush() : false; }

qint64 CVfsFile::transfer(bool write, char* data, qint64 maxSize)
{
    if (!m_engineFile) return -1;
    qint64 done = 0;
    while (done < maxSize) {
        const uint32_t ask = static_cast<uint32_t>(std::min(maxSize - done, kMaxChunk));
        IoErrorTriple error;
        const uint32_t n = write ? m_engineFile->WriteNext(data + done, ask, &error)
                                 : m_engineFile->ReadNext(data + done, ask, &error);
        if (n == 0) {
            if (done != 0) return done;
            if (error.osError == 0) return 0;
            // The engine reports every short read with an error number, the
            // end of the file too: at the end it is no error.
            if (!write && m_engineFile->Tell() >= m_engineFile->GetSize()) return 0;
            return -1;
        }
        done += n;
        if (n < ask) break;
    }
    return done;
}

qint64 CVfsFile::readData(char* data, qint64 maxSize) { return transfer(false, data, maxSize); }

qint64 CVfsFile::writeData(const char* data, qint64 maxSize)
{
    // Only read from: the engine's write takes a const buffer.
    return transfer(true, const_cast<char*>(data), maxSize);
}

CVfsTextStream::CVfsTextStream() = default;

CVfsTextStream::~CVfsTextStream()
{
    if (device() != nullptr) {
        QTextStream::flush();
        setDevice(nullptr);
    }
    m_file.close();
}

bool CVfsTextStream::open(const VirtualPathPtr& path, QIODevice::OpenMode mode, bool create)
{
    if (m_file.isOpen()) close();
    const bool opened = m_file.open(path, mode | QIODevice::Text, create);
    if (opened) setDevice(&m_file);
    return opened;
}

void CVfsTextStream::close()
{
    if (device() != nullptr) QTextStream::flush();
    m_file.close();
    setDevice(nullptr);
}

void CVfsTextStream::flush()
{
    QTextStream::flush();
    m_file.flush();
}

}  // namespace file_system
