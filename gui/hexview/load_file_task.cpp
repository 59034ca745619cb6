/*
 * Copies a file, from its first byte, over a range of the viewed object. execute works out the
 * range, clips it to the file size and chooses between storing each byte as a change in the data
 * buffer and writing blocks directly. It asks for consent through signals whose answer starts as
 * false, so the task stops if no receiver sets it. load then works block by block, checking for
 * cancel and pause between blocks.
 */
#include "gui/hexview/load_file_task.h"

#include <QIODevice>

#include <vector>

#include "engine/runtime/log_dispatcher.h"
#include "gui/app/formatter.h"
#include "gui/app/log_front_end.h"
#include "gui/hexview/data_buffer.h"
#include "gui/hexview/data_file.h"
#include "gui/vfs/vfs_file.h"
#include "gui/vfs/data_provider_path.h"

namespace HEXView {

namespace {
constexpr int64_t kBlockBytes = 1048576;
// The largest unit size times 1024 that load keeps as its block: a unit of 1025 bytes gives
// 1049600 and falls back to kBlockBytes.
constexpr int64_t kLargestUnitBlock = 1049599;
}  // namespace

CLoadFileTask::CLoadFileTask(QObject*, const CLoadFileRequest& request, QWidget* parentWindow)
    : CDriveTask(parentWindow), m_request(request), m_locker(1, nullptr)
{
    setProgressSteps(100);
    // Direct, so the slot runs in the thread that reports the error and the answer pointer is
    // passed on before that emit returns.
    connect(&m_locker, &CQTDriveLockerMT::lockError, this, &CLoadFileTask::_onLockError, Qt::DirectConnection);
}

CLoadFileTask::~CLoadFileTask() = default;

QString CLoadFileTask::title() { return tr("Open file"); }

void CLoadFileTask::_onLockError(const QString& text, bool* answer) { emit lockError(text, answer); }

// With currentOffset 99 and 10 bytes selected from 100, the range is (99, 11); with currentOffset
// 110 it is (100, 11). An offset that touches neither end leaves the selection as it is, and a
// selection of one byte or none gives the single byte at currentOffset.
void CLoadFileTask::loadRange(const CLoadFileRequest& request, int64_t& start, int64_t& length)
{
    const int64_t current = request.currentOffset;
    const int64_t first = request.selectionFirst;
    const int64_t count = request.selectionLength;
    if (first == -1 || count <= 1) {
        start = current;
        length = 1;
    } else if (first == current + 1) {
        start = current;
        length = count + 1;
    } else if (first + count == current) {
        start = first;
        length = count + 1;
    } else {
        start = first;
        length = count;
    }
}

bool CLoadFileTask::execute()
{
    screenbuffer::CDataBuffer* buffer = m_request.dataBuffer;
    if (buffer == nullptr || !m_request.source) return false;
    int64_t start = 0;
    int64_t length = 0;
    loadRange(m_request, start, length);
    file_system::CVfsFile file;
    if (!file.open(m_request.source, QIODevice::ReadOnly, false)) return false;
    const qint64 fileSize = file.size();
    // A negative size keeps the length asked for. A file shorter than the range shortens it, and
    // the rest of the range stays untouched.
    if (fileSize >= 0 && fileSize < length) length = fileSize;
    // Pending changes count here: 65000 of them plus 1000 new bytes pass the limit of 65536, so
    // saving is offered first.
    bool direct = kChangeLimit < buffer->changeCount() + length;
    if (direct && buffer->changeCount() > 0) {
        bool answer = false;
        emit saveChanges(tr("Unwritten modifications is detected. Would you like to save changes before loading?"),
                         &answer);
        if (!answer) return false;
    }
    // Decided again from the length alone: in the example above, the 1000 bytes still go into the
    // buffer.
    direct = kChangeLimit < length;
    if (direct) {
        bool answer = false;
        emit directWarning(tr("The load area size is exceeding the program limit for size of unwritten data "
                              "modifications. The data will be written directly to the disk. Do you want to continue?"),
                           &answer);
        if (!answer) return false;
    }
    const QString pathText = dataProviderPath(m_request.source);
    const uint32_t unit = buffer->unitSize();
    logMessage(kLogInformation, tr("%1 are being loaded to %2 from %3 starting from the position %4")
                                    .arg(formatNumber(length, true, unit, -1, 2), m_request.objectName, pathText,
                                         formatNumber(start, true, unit, -1, 2)));
    const bool ok = load(direct, file, start, length, pathText);
    if (ok) logMessage(kLogInformation, tr("Data from file %1 successfully loaded").arg(pathText));
    return ok;
}

bool CLoadFileTask::load(bool direct, QIODevice& file, int64_t start, int64_t length, const QString& pathText)
{
    screenbuffer::CDataBuffer* buffer = m_request.dataBuffer;
    if (direct) {
        int drive = -1;
        int64_t offset = 0;
        // start is relative to the object, so the object's own offset on the drive is added before
        // locking.
        if (!buffer->dataFile()->driveLocation(drive, offset) || !m_locker.lockRange(drive, offset + start, length)) {
            m_locker.unlockAll();
            return false;
        }
    }
    const int64_t unit = buffer->unitSize();
    int64_t block = kBlockBytes;
    if (unit >= 2) {
        block = unit * 1024;
        if (block > kLargestUnitBlock) block = kBlockBytes;
    }
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<size_t>(block));
    } catch (const std::bad_alloc&) {
        return false;
    }
    file.seek(0);
    int64_t done = 0;
    bool ok = true;
    while (!isCanceled() && done < length) {
        const int64_t want = std::min(length - done, block);
        const qint64 got = file.read(bytes.data(), want);
        // A short read ends the load as failed; blocks already stored or written stay in place.
        if (got != want) {
            logMessage(kLogError, tr("Reading data from file %1 failed").arg(pathText));
            ok = false;
            break;
        }
        if (direct) {
            if (buffer->directWrite(start + done, static_cast<int32_t>(want), bytes.data()) < 1) {
                ok = false;
                break;
            }
        } else {
            for (int64_t i = 0; i < want; ++i)
                buffer->setByte(start + done + i, static_cast<uint8_t>(bytes[static_cast<size_t>(i)]));
        }
        done += want;
        setProgress(static_cast<int>(progressScale() * (done + 1) / (length + 1)));
        waitIfPaused();
    }
    if (direct) m_locker.unlockAll();
    if (isCanceled()) logMessage(kLogError, tr("Loading data from %1 was interrupted by user").arg(pathText));
    // A cancelled load leaves done below length and so fails, unless the last block was already
    // in.
    return ok && done >= length;
}

}  // namespace HEXView
