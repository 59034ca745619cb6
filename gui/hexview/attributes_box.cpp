/*
 * Fills a combo box with a document's streams and passes on the user's choice as an index.
 */
#include "gui/hexview/attributes_box.h"

#include "gui/hexview/hex_document.h"

namespace HEXView {

CAttributesBox::CAttributesBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &CAttributesBox::_onCurrentIndexChanged);
}

CAttributesBox::~CAttributesBox() = default;

bool CAttributesBox::fill(CHexDocument* document)
{
    // Clearing, adding and selecting all change the current index; the flag keeps those changes
    // from being reported.
    m_updating = true;
    clear();
    int count = 0;
    if (document != nullptr && document->root() != nullptr) {
        CObjectStreams* root = document->root();
        for (int i = 0; i < root->count(); ++i) {
            CStreamEntry* stream = root->stream(i);
            // Stops instead of skipping, so that an item's index stays equal to its stream's.
            if (stream == nullptr) break;
            addItem(stream->label());
            ++count;
        }
        setCurrentIndex(static_cast<int>(document->currentStream()));
    }
    m_updating = false;
    return count >= 2;
}

void CAttributesBox::_onCurrentIndexChanged(int index)
{
    if (!m_updating) emit attributeChanged(index);
}

}  // namespace HEXView
