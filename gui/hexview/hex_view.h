// HEXView::CHexView: the hex viewer's top-level window over one engine
// object: the bytes as an offset column with hexadecimal and text columns,
// or as ANSI or UTF-16 text; moving, selecting, searching, copying and
// saving, the object's streams and access modes, position tabs and the
// objects below the viewed one. The window is a viewer: typed characters
// never change data and its status bar always shows "Read Only".
#pragma once

#include <QMainWindow>
#include <QMetaType>

#include <atomic>
#include <memory>

#include "engine/io/irio.h"
#include "gui/app/int_types.h"
#include "gui/hexview/char_buffer_widget.h"
#include "gui/hexview/data_buffer.h"
#include "gui/hexview/search_parameters.h"
#include "gui/tasks/drive_task.h"

class CDoubleAction;
class CHexDocument;
class CRIoStatus;
class CTabBoxWidget;
class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QTabBar;
struct IoRequest;

namespace work_arounds {
class waQToolBar;
}

namespace HEXView {

class CAttributesBox;
class CFindResultsView;
class CGoToBox;
class CStatusBar;

namespace screenbuffer {
class CDataFile;
class IDataFile;
}  // namespace screenbuffer

// The place a position tab keeps.
class CPositionTabData {
public:
    qint64 stream = 0;
    qint64 mode = 0;
    qint64 position = 0;
    qint64 firstColumn = 0;
    qint64 scrollValue = 0;
    bool operator==(const CPositionTabData&) const = default;
};

class CHexView : public QMainWindow, public ICharGridOwner {
    Q_OBJECT
public:
    // The data-buffer listener of the window; the viewer reacts to no change.
    class CDataBufEventHandler final : public screenbuffer::CDataBuffer::IEvents {
    public:
        explicit CDataBufEventHandler(CHexView* window) : m_window(window) {}
        void byteChanged(int64_t, uint8_t) override {}
        void dataChanged() override {}
        CHexView* window() const { return m_window; }

    private:
        CHexView* m_window;
    };

    // The commands in their order.
    enum Command {
        cmdExit,
        cmdCopy,
        cmdFind,
        cmdFindNext,
        cmdFindPrevious,
        cmdFindAll,
        cmdNewTab,
        cmdAnsiColumn,
        cmdOemColumn,
        cmdUnicodeColumn,
        cmdUnicodePlusColumn,
        cmdToolBar,
        cmdToolButtonText,
        cmdStatusBar,
        cmdResultsView,
        cmdData,
        cmdText,
        cmdAnsiMode,
        cmdUnicodeMode,
        cmdUnicodePlusMode,
        cmdSelect,
        cmdSelectAll,
        cmdSaveBinary,
        cmdSaveHex,
        cmdStop,
        cmdOpenAsData,
        cmdOpenAsText,
        cmdCount
    };

    // The flag is not used: whether the object can be written is decided
    // by how the caller opened it.
    CHexView(IRIO* object, const QString& name, bool flag, QWidget* parent);
    ~CHexView() override;

    // Always false: the window never changes data.
    bool isEditable() override { return false; }
    screenbuffer::CDataBuffer* currentDataBuffer() const;
    screenbuffer::IDataFile* currentDataSource() const;
    i64 currentPosition() const;
    // First offset and length of the current selection.
    void selection(int64_t& first, int64_t& length) const;
    CHexDocument* document() const { return m_document.get(); }
    int textViewKind() const { return m_textViewKind; }
    bool isIdle() const { return m_idle; }
    bool repeatAllowed() const { return m_repeatAllowed; }
    const CSearchParameters& searchParameters() const { return m_searchParameters; }
    void setSearchParameters(const CSearchParameters& parameters) { m_searchParameters = parameters; }
    QString name() const { return m_name; }

    // Switches the mode (0 data, 1 ANSI, 2 UNICODE, 3 UNICODE+) without
    // writing the mode parameter.
    void switchMode(int mode);
    // Starts a search in the mode (0x1000 find, 0x1001 next, 0x1002
    // previous, 0x2000 all, 0x2010 continue).
    void startSearch(int mode);
    // Cancels the window's own running task and waits until it has ended.
    void stopOwnTask();

    QAction* action(Command command) const;
    QAction* closeTabAction() const { return m_closeTab; }
    QAction* closeAllTabsAction() const { return m_closeAllTabs; }
    CCharBufferWidget* grid() const { return m_grid; }
    CDecoratedCharBufferWidget* decoratedGrid() const { return m_decorated; }
    CStatusBar* hexStatusBar() const { return m_statusBar; }
    CGoToBox* goToBox() const { return m_goToBox; }
    QComboBox* unitBox() const { return m_unitBox; }
    CAttributesBox* attributesBox() const { return m_attributesBox; }
    QAction* attributesBoxAction() const { return m_attributesAction; }
    CFindResultsView* findResultsView() const { return m_resultsView; }
    CTabBoxWidget* tabBox() const { return m_tabBox; }
    QSplitter* splitter() const { return m_splitter; }
    QTabBar* positionTabBar() const { return m_positionTabs; }
    QTabBar* modeTabBar() const { return m_modeTabs; }
    QMenu* viewContextMenu() const { return m_viewContextMenu; }
    QMenu* positionTabMenu() const { return m_positionTabMenu; }
    work_arounds::waQToolBar* toolBar() const { return m_toolBar; }
    CPositionTabData currentRecord() const;
    bool resultsViewShown() const;
    // Fills the view's context menu without opening it.
    void fillContextMenu();
    // The windows the navigation commands opened last (tests).
    static CHexView* lastOpenedWindow();

    // The status record's I/O error callback.
    static uint32_t ioStatusCallback(IoRequest* request) noexcept;

    // ICharGridOwner
    screenbuffer::CViewBase* gridView() override;
    int gridViewKind() override { return m_textViewKind; }
    screenbuffer::CDataView* gridDataView() override;
    void gridDoubleClicked() override { setTemplatePos(); }
    void gridContextMenu(const QPoint& globalPosition) override { displayContextMenu(globalPosition); }

signals:
    void IROIWriteFailed(QString strErrorDescription, bool* pbRetry);

public slots:
    void goTo(i64 i64Offset);
    void selectRange(i64 i64From, i64 i64To);
    void focusView();
    void displayContextMenu(QPoint pt);
    void setTemplatePos();

private slots:
    void _onIROIWriteFailed(QString strErrorDescription, bool* pbRetry);
    void find();
    void findNext();
    void findPrevious();
    void findAll();
    void exit();
    void stopTask();
    void copyToClipboard();
    void ToolBar(bool boolChecked);
    void ToolButtonText(bool);
    void StatusBar(bool boolChecked);
    void FindResult(bool boolChecked);
    void AnsiColumn(bool boolChecked);
    void OemColumn(bool boolChecked);
    void UnicodeColumn(bool boolChecked);
    void UnicodePlusColumn(bool boolChecked);
    void DataView(bool boolChecked);
    void AnsiView(bool boolChecked);
    void UnicodeView(bool boolChecked);
    void UnicodePlusView(bool boolChecked);
    void select();
    void selectAll();
    void saveToBinary();
    void saveToHex();
    void newPositionTab();
    void showViewMenu();
    void onPosTabClose();
    void onPosTabCloseAll();
    void updateFilePos();
    void _updateStatusBar();
    void _updatePositionTab();
    QString _getPositionTabName();
    void _onScrollPosChanged();
    void onTaskStarted();
    void onFinishedTask();
    void onFinishedSearchTask();
    void onCanceledSearchTask();
    void onGoTo(QString strLocation);
    void onGoToModeChanged(int index);
    void onSelectionChanged(i64 i64Begin, i64 i64End);
    void onStreamsTabBarChanged(int nIndex, bool bIsSignal);
    void onStreamsTabBarChanged(int nIndex);
    void onPositionTabsChanged(int);
    void onPositionTabsContextMenuRequested(QPoint pos);
    void onPositionTabsCloseRequested(int);
    void onAttributeChanged(int index);
    void onClose();
    void onOpenInNewWindowData();
    void onOpenInNewWindowText();
    void onGotoInNewWindow(QAction* pAction);
    void _onFindFinished(qint64 nStartAddress, qint64 nEndAddress);
    void _onContinueFind();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildActions();
    void retranslateActions();
    void buildMenus();
    void buildToolBar();
    void buildCentralWidget();
    void applySettingsAtStart();
    void applyColumnSettings();
    void applyModeSetting();
    void recheckColumns();
    void toggleColumn(int kind, bool shown, int parameter);
    void rebuildModeTabs();
    void setIdle(bool idle);
    void updateSaveActions();
    void launchTask(const DriveTaskPtr& task);
    void closePositionTab(int index);
    void openInNewWindow(int mode);
    QString parentName(IRIO* object, bool cut);
    int unitSize() const;
    bool parseGoTo(const QString& text, i64* value) const;
    void storeScrollPositions();

    // Members in the order of the window's data model.
    CDataBufEventHandler m_dataBufferSink{this};
    QComboBox* m_unitBox = nullptr;
    CGoToBox* m_goToBox = nullptr;
    CAttributesBox* m_attributesBox = nullptr;
    QAction* m_attributesAction = nullptr;
    QAction* m_attributesSeparator = nullptr;
    QWidget* m_viewArea = nullptr;
    CDecoratedCharBufferWidget* m_decorated = nullptr;
    CCharBufferWidget* m_grid = nullptr;
    CTabBoxWidget* m_tabBox = nullptr;
    QSplitter* m_splitter = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_viewContextMenu = nullptr;
    QMenu* m_positionTabMenu = nullptr;
    work_arounds::waQToolBar* m_toolBar = nullptr;
    CStatusBar* m_statusBar = nullptr;
    CFindResultsView* m_resultsView = nullptr;
    QTabBar* m_positionTabs = nullptr;
    QTabBar* m_modeTabs = nullptr;
    int m_textViewKind = 0;
    bool m_idle = true;
    std::unique_ptr<CHexDocument> m_document;
    std::unique_ptr<CRIoStatus> m_status;
    CSearchParameters m_searchParameters;
    bool m_repeatAllowed = false;
    bool m_positionTabUpdates = true;
    QString m_name;
    CDoubleAction* m_actions[cmdCount] = {};
    QAction* m_closeTab = nullptr;
    QAction* m_closeAllTabs = nullptr;

    // Not in the model: the task this window runs, kept until it ends so the
    // window can wait for it; set while the window is being destroyed.
    DriveTaskPtr m_task;
    std::atomic<bool> m_closing{false};
    QPoint m_positionMenuPoint;
    QMetaObject::Connection m_modeTabsConnection;
};

}  // namespace HEXView

Q_DECLARE_METATYPE(HEXView::CPositionTabData)
