/*
 * Writes a range of a data buffer to a target file, either as raw bytes or as rendered text lines.
 * execute opens the target, shows the wait dialog and picks the form. writeRaw pulls the blocks
 * itself, while writeHex hands this task to a view as the receiver of its lines, which arrive in
 * addLine. m_out, m_lineOk and the line counts carry the state between those two.
 */
#include "gui/hexview/save_file_task.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>
#include <new>
#include <vector>

#include "gui/app/formatter.h"
#include "gui/app/log_front_end.h"
#include "gui/hexview/data_buffer.h"
#include "gui/hexview/data_view.h"
#include "gui/vfs/vfs_file.h"
#include "gui/vfs/data_provider_path.h"
#include "platform/win32/code_pages.h"

namespace HEXView {

namespace {
constexpr uint32_t kLogInformation = 1;
constexpr uint32_t kLogError = 4;
constexpr int kLineBytes = 1024;
}  // namespace

CSaveFileTask::CSaveFileTask(QObject*, const CSaveFileRequest& request, QWidget* parent)
    : CDriveTask(parent), m_request(request)
{
    setProgressSteps(100);
}

CSaveFileTask::~CSaveFileTask() = default;

QString CSaveFileTask::title() { return tr("Save file"); }

bool CSaveFileTask::execute()
{
    const int64_t length = m_request.length;
    // An empty range or a null buffer counts as done: the target is not opened and nothing is
    // logged.
    if (length <= 0 || m_request.dataBuffer == nullptr) return true;
    const QString path = dataProviderPath(m_request.target);
    qstring_helper::CFormatter sizes(512, qstring_helper::kUnitBytes);
    logMessage(kLogInformation,
               tr("%1 bytes are being written to file \"%2\" from %3 starting from the position %4")
                   .arg(sizes.formatSize(static_cast<u64>(length), qstring_helper::kUnitBytes, 2, true))
                   .arg(path)
                   .arg(m_request.dataName)
                   .arg(m_request.first));
    file_system::CVfsFile out;
    if (!out.open(m_request.target, QIODevice::WriteOnly, true)) {
        // A target that does not open is a failed save, and says so.
        logMessage(kLogError, tr("Failed to create file %1").arg(path));
        return false;
    }
    showWaitDialog(title(), 6);
    const bool written = m_request.form == 0 ? writeRaw(out) : writeHex(out);
    out.close();
    hideWaitDialog();
    if (!written) logMessage(kLogError, tr("Failed to create file %1").arg(path));
    // Cancelling is not a failure: the task returns true although the file may hold only part of
    // the range.
    if (isCanceled()) {
        logMessage(kLogError, tr("Saving data to %1 was interrupted by user.").arg(path));
        return true;
    }
    // A file that was not wholly written ends the task as failed.
    return written;
}

bool CSaveFileTask::writeRaw(QIODevice& out)
{
    std::vector<uint8_t> block;
    try {
        block.resize(static_cast<size_t>(kBlock));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int64_t first = m_request.first;
    const int64_t length = m_request.length;
    int64_t done = 0;
    while (!isCanceled() && done < length) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(length - done, kBlock));
        // Both the read and the write must move the whole block; any other count ends the save as
        // failed, with the earlier blocks already written.
        if (m_request.dataBuffer->read(first + done, n, block.data()) != n) return false;
        if (out.write(reinterpret_cast<const char*>(block.data()), n) != n) return false;
        ++m_blocks;
        done += n;
        // Dividing by length + 1 keeps the value just below the full scale: with all 99 of 99
        // bytes done it is 99/100 of it.
        setProgress(static_cast<int>(static_cast<double>(progressScale()) * static_cast<double>(done) /
                                     static_cast<double>(length + 1)));
        waitIfPaused();
    }
    return true;
}

bool CSaveFileTask::writeHex(QIODevice& out)
{
    m_out = &out;
    m_lineOk = true;
    m_linesWritten = 0;
    m_lineTotal = 0;
    screenbuffer::CDataView view(m_request.dataBuffer);
    view.renderText(this, m_request.first, m_request.first + m_request.length, &m_lineTotal);
    // The pointer is set only while rendering; addLine refuses any line once it is null.
    m_out = nullptr;
    return m_lineOk;
}

bool CSaveFileTask::addLine(const QString& text, bool)
{
    if (!m_lineOk || m_out == nullptr) return false;
    if (isCanceled()) {
        // Remembered, so later lines are refused as well and writeHex returns false.
        m_lineOk = false;
        return false;
    }
    char bytes[kLineBytes];
    int n = 0;
    // The Win32 conversion treats a length of 0 as an error, so an empty line skips it and is
    // written as a bare line break.
    if (!text.isEmpty())
        n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.utf16()), static_cast<int>(text.size()),
                                bytes, kLineBytes, nullptr, nullptr);
    if (n < 0) n = 0;
    if ((n > 0 && m_out->write(bytes, n) != n) || m_out->write("\r\n", 2) != 2) {
        m_lineOk = false;
        return false;
    }
    ++m_linesWritten;
    setProgress(static_cast<int>((m_linesWritten + 1) * progressScale() / (m_lineTotal + 1)));
    waitIfPaused();
    return true;
}

}  // namespace HEXView
