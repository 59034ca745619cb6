// The document of one viewer window: the viewed object with its streams and,
// for every stream and mode the user has visited, a view set made of a data
// buffer and the screen views over it.
#pragma once

#include <QMap>

#include <cstdint>
#include <memory>

#include "gui/hexview/data_buffer.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/data_view.h"

// A data buffer over one data source with the views over it, each made on
// first request, and the grid's positions kept while the set is not shown.
class CViewSet {
public:
    explicit CViewSet(HEXView::screenbuffer::IDataFile* dataFile);
    ~CViewSet();
    CViewSet(const CViewSet&) = delete;
    CViewSet& operator=(const CViewSet&) = delete;

    HEXView::screenbuffer::CDataBuffer* dataBuffer() { return &m_buffer; }
    HEXView::screenbuffer::CDataView* dataView();
    // The view of the kind: 0 the data view, 1 the ANSI text view, 2 the
    // UTF-16 view, 3 the UTF-16 view from offset 1; null for other kinds.
    HEXView::screenbuffer::CViewBase* view(int kind);
    int viewKind() const { return m_viewKind; }
    void setViewKind(int kind) { m_viewKind = kind; }
    int64_t firstColumn() const { return m_firstColumn; }
    void setFirstColumn(int64_t column) { m_firstColumn = column; }
    int64_t scrollValue() const { return m_scrollValue; }
    void setScrollValue(int64_t value) { m_scrollValue = value; }

private:
    HEXView::screenbuffer::CDataBuffer m_buffer;
    std::unique_ptr<HEXView::screenbuffer::CDataView> m_dataView;
    std::unique_ptr<HEXView::screenbuffer::CViewBase> m_textViews[3];
    int m_viewKind = 0;
    int64_t m_firstColumn = 0;
    int64_t m_scrollValue = 0;
};

class CHexDocument {
public:
    CHexDocument() = default;
    ~CHexDocument();
    CHexDocument(const CHexDocument&) = delete;
    CHexDocument& operator=(const CHexDocument&) = delete;

    // Takes ownership; giving the root already held changes nothing.
    void setRoot(CObjectStreams* root);
    CObjectStreams* root() const { return m_root; }
    int64_t currentStream() const { return m_stream; }
    // Also sets mode 0.
    void setCurrentStream(int64_t index);
    int64_t currentMode() const { return m_mode; }
    // True when no view set existed yet for the current stream and mode.
    bool setCurrentMode(int64_t mode);
    // Null when the current stream has no data source in the current mode.
    CViewSet* currentViewSet();
    HEXView::screenbuffer::CDataBuffer* currentDataBuffer();
    CStreamEntry* streamEntry(int64_t index = -1) const;
    HEXView::screenbuffer::CDataFile* dataFile(int64_t mode = -1) const;
    HEXView::screenbuffer::CViewBase* currentView();
    void retranslate();

private:
    void destroyViewSets();

    CObjectStreams* m_root = nullptr;
    QMap<int64_t, QMap<int64_t, CViewSet*>> m_viewSets;
    int64_t m_stream = 0;
    int64_t m_mode = 0;
};
