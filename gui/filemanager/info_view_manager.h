// CInfoViewManager: the information area under the file manager: the find
// results pane in a titled box with a close button, shown as the one tab of
// a tab container while there are results to look at. The area is visible
// only while it holds a tab. There is one manager; the page that creates it
// owns it, and it publishes itself through instance() while it lives.
#pragma once

#include <QPointer>
#include <QWidget>

#include "gui/filemanager/find_view.h"
#include "gui/widgets/tab_box_widget.h"

class CInfoViewManager : public QWidget {
    Q_OBJECT
public:
    explicit CInfoViewManager(QWidget* parent = nullptr);
    ~CInfoViewManager() override;

    static CInfoViewManager* instance();

    CFindView* findView() const { return m_findView; }
    CBoxWidget* findBox() const { return m_findBox; }
    CTabWidget* tabs() const { return m_tabs; }
    // true: the results box becomes the current tab (added when it is not
    // one); false: its tab is removed. The area follows the tab count.
    void showFindResults(bool show);
    // Empties the results of that drive (-1: whatever drive they are of).
    void clearFindResults(int driveIndex);
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void _onHideFindViewer(bool bhide);

private:
    QPointer<CBoxWidget> m_findBox;
    QPointer<CFindView> m_findView;
    QPointer<CTabWidget> m_tabs;
};
