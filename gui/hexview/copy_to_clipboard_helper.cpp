/*
 * Copies a capped range of the buffer into one clipboard entry, acting itself as the drawer that
 * collects the data view's lines as text.
 */
#include "gui/hexview/copy_to_clipboard_helper.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <algorithm>

#include "gui/hexview/data_buffer.h"
#include "gui/hexview/data_view.h"

namespace HEXView {

CCopyToClipboardHelper::CCopyToClipboardHelper(const CClipboardRequest& request, QWidget*) : m_request(request) {}

bool CCopyToClipboardHelper::addLine(const QString& text, bool)
{
    m_text += text;
    m_text += QStringLiteral("\r\n");
    return true;
}

bool CCopyToClipboardHelper::copy()
{
    if (m_request.dataBuffer == nullptr || m_request.length <= 0) return false;
    // The cap also keeps the length within the 32-bit count that read takes.
    const int64_t length = std::min(m_request.length, kLimit);
    m_text.clear();
    auto* mime = new QMimeData();
    QByteArray bytes;
    const int32_t done = m_request.dataBuffer->read(m_request.first, static_cast<int32_t>(length), bytes);
    // read fills the array to the requested size with zeros, so a short or failed read is cut to
    // what really arrived.
    bytes.resize(std::max(0, done));
    mime->setData(QStringLiteral("application/octet-stream"), bytes);
    if ((m_request.flags & 0xF000) == 0x1000) {
        screenbuffer::CDataView view(m_request.dataBuffer);
        // Toggles the columns whose bit is clear: flags 0x1005 toggle columns 1, 3 and 4.
        for (int column = 0; column <= 4; ++column)
            if ((m_request.flags & (1 << column)) == 0) view.toggleColumn(column);
        view.renderText(this, m_request.first, m_request.first + length, nullptr);
    }
    mime->setText(m_text);
    // The clipboard takes ownership of mime.
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    return true;
}

}  // namespace HEXView
