/*
 * Creates and keeps view sets on demand, so a stream and mode visited again finds its buffer,
 * views and scroll values as they were. The document holds the root and a two-level map of view
 * sets, by stream and then by mode; the current pair selects the set that the other calls use. The
 * sets stand on data files reached through the root, so they are destroyed before the root.
 */
#include "gui/hexview/hex_document.h"

#include "gui/hexview/text_view.h"

using HEXView::screenbuffer::CDataBuffer;
using HEXView::screenbuffer::CDataFile;
using HEXView::screenbuffer::CDataView;
using HEXView::screenbuffer::CViewBase;

CViewSet::CViewSet(HEXView::screenbuffer::IDataFile* dataFile) : m_buffer(dataFile) {}

CViewSet::~CViewSet()
{
    // The views were built on m_buffer and go before it.
    for (auto& view : m_textViews) view.reset();
    m_dataView.reset();
}

CDataView* CViewSet::dataView()
{
    if (!m_dataView) m_dataView = std::make_unique<CDataView>(&m_buffer);
    return m_dataView.get();
}

CViewBase* CViewSet::view(int kind)
{
    // Every text view expands a TAB to three blanks.
    constexpr int32_t kTabWidth = 3;
    if (kind == 0) return dataView();
    if (kind < 1 || kind > 3) return nullptr;
    // Kinds 1 to 3 use slots 0 to 2; kind 0 has its own member because callers need its full type.
    std::unique_ptr<CViewBase>& view = m_textViews[kind - 1];
    if (!view) {
        if (kind == 1) view = std::make_unique<HEXView::screenbuffer::CTextView>(&m_buffer, kTabWidth);
        if (kind == 2) view = std::make_unique<HEXView::screenbuffer::CUnicodeView>(&m_buffer, kTabWidth, true);
        if (kind == 3) view = std::make_unique<HEXView::screenbuffer::CUnicodePlusView>(&m_buffer, kTabWidth);
    }
    return view.get();
}

CHexDocument::~CHexDocument()
{
    destroyViewSets();
    delete m_root;
}

void CHexDocument::destroyViewSets()
{
    for (auto& modes : m_viewSets) qDeleteAll(modes);
    m_viewSets.clear();
}

void CHexDocument::setRoot(CObjectStreams* root)
{
    // Without this test, setting the root already held would delete it and then keep the dangling
    // pointer.
    if (root == m_root) return;
    destroyViewSets();
    delete m_root;
    m_root = root;
    m_stream = root == nullptr ? 0 : root->defaultStream();
    m_mode = 0;
}

void CHexDocument::setCurrentStream(int64_t index)
{
    m_stream = index;
    m_mode = 0;
}

bool CHexDocument::setCurrentMode(int64_t mode)
{
    m_mode = mode;
    // Has to be asked before currentViewSet(), which creates the missing set and would turn the
    // answer to false.
    return !m_viewSets.value(m_stream).contains(mode);
}

CStreamEntry* CHexDocument::streamEntry(int64_t index) const
{
    if (m_root == nullptr) return nullptr;
    return m_root->stream(static_cast<int>(index == -1 ? m_stream : index));
}

CDataFile* CHexDocument::dataFile(int64_t mode) const
{
    CStreamEntry* entry = streamEntry(-1);
    return entry == nullptr ? nullptr : entry->dataFile(static_cast<int>(mode == -1 ? m_mode : mode));
}

CViewSet* CHexDocument::currentViewSet()
{
    // value() works on a copy and inserts nothing, so a stream without a data file leaves no empty
    // entry in the map. operator[] is used below only when there is a set to store.
    CViewSet* set = m_viewSets.value(m_stream).value(m_mode, nullptr);
    if (set != nullptr) return set;
    CDataFile* file = dataFile(-1);
    if (file == nullptr) return nullptr;
    set = new CViewSet(file);
    m_viewSets[m_stream][m_mode] = set;
    return set;
}

CDataBuffer* CHexDocument::currentDataBuffer()
{
    CViewSet* set = currentViewSet();
    return set == nullptr ? nullptr : set->dataBuffer();
}

CViewBase* CHexDocument::currentView()
{
    CViewSet* set = currentViewSet();
    return set == nullptr ? nullptr : set->view(set->viewKind());
}

void CHexDocument::retranslate()
{
    if (m_root != nullptr) m_root->renameModes();
    // dataView() creates the data view of a set that has shown only text so far, so each set ends
    // with one.
    for (auto& modes : m_viewSets)
        for (CViewSet* set : modes) set->dataView()->retranslate();
}
