// HEXView::CCopyToClipboardHelper: puts a range of a data buffer on the
// clipboard, at most 1 MiB, as raw bytes ("application/octet-stream") and
// as the data view's lines for the same bytes, each ended by CR LF.
#pragma once

#include <QString>

#include "gui/hexview/char_buffer.h"

class QWidget;

namespace HEXView {
namespace screenbuffer {
class CDataBuffer;
}

struct CClipboardRequest {
    // Bits 1 << k: column k of the data view is shown; under 0xF000 the kind.
    int flags = 0x1000;
    int64_t first = 0;
    int64_t length = 0;
    screenbuffer::CDataBuffer* dataBuffer = nullptr;
};

class CCopyToClipboardHelper : public screenbuffer::IDrawer {
public:
    static constexpr int64_t kLimit = 0x100000;

    CCopyToClipboardHelper(const CClipboardRequest& request, QWidget* window);

    bool addLine(const QString& text, bool applicationFont) override;
    void clear() override {}
    // True when the clipboard was set.
    bool copy();

private:
    CClipboardRequest m_request;
    QString m_text;
};

}  // namespace HEXView
