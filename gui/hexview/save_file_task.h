// HEXView::CSaveFileTask: writes a range of a data buffer to a file as a
// drive task, either the raw bytes in 512 KiB blocks or the lines the data
// view shows for the range, in the ANSI code page, each ended by CR LF. It
// reads through the data buffer, so changes in memory are what it saves.
#pragma once

#include <QString>

#include <atomic>

#include "gui/hexview/char_buffer.h"
#include "gui/tasks/drive_task.h"
#include "gui/vfs/virtual_path.h"

namespace HEXView {
namespace screenbuffer {
class CDataBuffer;
}

struct CSaveFileRequest {
    VirtualPathPtr target;
    QString dataName;
    // 0 raw bytes, anything else hexadecimal text.
    int form = 0;
    int64_t first = 0;
    int64_t length = 0;
    screenbuffer::CDataBuffer* dataBuffer = nullptr;
};

class CSaveFileTask : public CDriveTask, public screenbuffer::IDrawer {
    Q_OBJECT
public:
    static constexpr int64_t kBlock = 0x80000;

    CSaveFileTask(QObject* owner, const CSaveFileRequest& request, QWidget* parent);
    ~CSaveFileTask() override;

    QString title() override;
    bool addLine(const QString& text, bool applicationFont) override;
    void clear() override {}

    // Blocks written in the raw form, for tests.
    int64_t blocksWritten() const { return m_blocks; }

protected:
    bool execute() override;

private:
    bool writeRaw(class QIODevice& out);
    bool writeHex(class QIODevice& out);

    CSaveFileRequest m_request;
    QIODevice* m_out = nullptr;
    bool m_lineOk = true;
    int64_t m_linesWritten = 0;
    int64_t m_lineTotal = 0;
    std::atomic<int64_t> m_blocks{0};
};

}  // namespace HEXView
