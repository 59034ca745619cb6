// HEXView::CCreateSearchTask: one viewer search (Find, Find Next, Find
// Previous, Find All, Continue find) as a drive task over the viewer's data
// source. A single find ends by signalling the found region; the list modes
// fill the request's result list.
#pragma once

#include <QString>

#include <memory>
#include <mutex>

#include "gui/hexview/search_parameters.h"
#include "gui/hexview/stream_searcher.h"
#include "gui/tasks/drive_task.h"

namespace HEXView {

class CCreateSearchTask : public CDriveTask {
    Q_OBJECT
public:
    CCreateSearchTask(QWidget* parent, const CSearchRequest& request);
    ~CCreateSearchTask() override;

    void cancel() override;
    QString title() override;
    void updateProgress() override;

    int64_t rangeFrom() const { return m_from; }
    int64_t rangeTo() const { return m_to; }
    bool found() const { return m_found; }
    // The preparation alone, for the region it chooses (false: the task
    // would fail).
    bool prepare();

signals:
    void taskDataFound(qint64 nStartAddress, qint64 nEndAddress);

protected:
    bool execute() override;

private:
    bool record(int64_t position, const uint8_t* match);

    CSearchRequest m_request;
    int64_t m_from = -1;
    int64_t m_to = -1;
    bool m_found = false;
    std::shared_ptr<CStreamSearcher> searcher();

    // Cancel and the progress poller reach the searcher from the
    // user-interface thread while the body replaces or uses it.
    std::mutex m_searcherLock;
    std::shared_ptr<CStreamSearcher> m_searcher;
};

}  // namespace HEXView
