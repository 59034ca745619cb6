// The viewer window's position tabs, its view context menu and the
// commands that open the data in a second window or at the place the
// cursor's byte has in an object below the viewed one.
#include <QMenu>
#include <QPointer>
#include <QTabBar>

#include "engine/objects/infos.h"
#include "engine/objects/interface_ids.h"
#include "gui/hexview/attributes_box.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/data_view.h"
#include "gui/hexview/hex_document.h"
#include "gui/hexview/hex_view.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/app/double_action.h"

namespace HEXView {

namespace {
// The deepest level the context menu lists.
constexpr int kParentLevels = 12;
// Longest object name, in characters, before parentName cuts it: a name of 90 becomes its first 80
// plus "...", so 83 in the menu.
constexpr int kNameLimit = 80;

// The QPointer turns null by itself once the window is destroyed, so lastOpenedWindow answers null
// rather than a dangling pointer. Each window opened from here replaces the one before.
QPointer<CHexView>& lastOpened()
{
    static QPointer<CHexView> window;
    return window;
}

// The id that onPositionTabsChanged compares with a tab's data before unpacking it as a record.
const int kTabDataType = qRegisterMetaType<CPositionTabData>("HEXView::CPositionTabData");
}  // namespace

CHexView* CHexView::lastOpenedWindow() { return lastOpened().data(); }

// Without a document or data source the record stays all zero.
CPositionTabData CHexView::currentRecord() const
{
    CPositionTabData record;
    if (!m_document || currentDataSource() == nullptr) return record;
    record.stream = m_document->currentStream();
    record.mode = m_document->currentMode();
    record.position = currentPosition();
    record.firstColumn = m_grid->firstColumn();
    record.scrollValue = m_grid->verticalScrollValue();
    return record;
}

// Builds the tab text from the stream label, the mode name and the position, leaving out a part
// that has no alternative: the label needs more than one stream, the mode name more than one mode.
// At position 496 in an object with one stream and one mode the text is "/0x1F0".
QString CHexView::_getPositionTabName()
{
    QString name;
    CObjectStreams* root = m_document ? m_document->root() : nullptr;
    CStreamEntry* stream = m_document ? m_document->streamEntry() : nullptr;
    if (root != nullptr && stream != nullptr) {
        if (root->count() > 1) name = stream->label();
        int modes = 0;
        while (modes < 4 && stream->dataFile(modes) != nullptr) ++modes;
        if (modes > 1 && currentDataSource() != nullptr) name += currentDataSource()->name();
    }
    name += QStringLiteral("/");
    name += QStringLiteral("0x%1").arg(QString::number(static_cast<qulonglong>(currentPosition()), 16).toUpper());
    return name;
}

void CHexView::_updatePositionTab()
{
    // An empty tab bar has current index -1, so nothing is stored then. The flag is down while
    // tabs are added, removed or restored, which keeps a half-changed view from overwriting the
    // current tab's record.
    if (m_positionTabs == nullptr || m_positionTabs->currentIndex() < 0 || !m_positionTabUpdates) return;
    const int current = m_positionTabs->currentIndex();
    m_positionTabs->setTabData(current, QVariant::fromValue(currentRecord()));
    m_positionTabs->setTabText(current, _getPositionTabName());
}

void CHexView::_onScrollPosChanged() { _updatePositionTab(); }

void CHexView::newPositionTab()
{
    // Taken before any tab is added, so the new tab and, the first time, the tab for the present
    // place hold the same record and text.
    const QVariant record = QVariant::fromValue(currentRecord());
    const QString name = _getPositionTabName();
    m_positionTabUpdates = false;
    // A hidden bar has no tabs. The first call therefore adds two: one that stands for the place
    // already shown and one for the user to move on from. Later calls add one.
    if (m_positionTabs->isHidden()) {
        const int first = m_positionTabs->addTab(name);
        m_positionTabs->setTabData(first, record);
    }
    const int added = m_positionTabs->addTab(name);
    m_positionTabs->setTabData(added, record);
    m_positionTabs->setCurrentIndex(added);
    m_positionTabUpdates = true;
    m_positionTabs->show();
}

void CHexView::onPositionTabsChanged(int index)
{
    const QVariant data = m_positionTabs->tabData(index);
    // Index -1 and a tab whose data is not set yet both give an invalid variant, and the view then
    // stays as it is.
    if (!data.isValid() || data.userType() != kTabDataType) return;
    const CPositionTabData record = data.value<CPositionTabData>();
    // Restoring goes through several steps, each of which can move the view. Updates are off until
    // the last one, or the record would be replaced by an intermediate place. Stream and mode come
    // first because scroll values and cursor position apply to the data they select.
    m_positionTabUpdates = false;
    m_attributesBox->setCurrentIndex(static_cast<int>(record.stream));
    m_modeTabs->setCurrentIndex(static_cast<int>(record.mode));
    m_grid->setScrollPos(static_cast<int32_t>(record.firstColumn), static_cast<int32_t>(record.scrollValue));
    m_grid->moveCursorTo(record.position);
    m_positionTabUpdates = true;
}

void CHexView::closePositionTab(int index)
{
    if (index < 0 || index >= m_positionTabs->count()) return;
    // Moves to the left neighbour before the current tab goes, or to the right one from the first
    // tab. With three tabs, closing 2 selects 1; closing 0 selects 1, which becomes 0 after the
    // removal.
    if (index == m_positionTabs->currentIndex()) m_positionTabs->setCurrentIndex(index <= 0 ? index + 1 : index - 1);
    m_positionTabs->removeTab(index);
    // A single tab offers nothing to switch to, so the last one goes too and the bar hides.
    // newPositionTab relies on this when it takes hidden to mean empty.
    if (m_positionTabs->count() == 1) {
        m_positionTabUpdates = false;
        m_positionTabs->removeTab(0);
        m_positionTabUpdates = true;
        m_positionTabs->hide();
    }
}

void CHexView::onPositionTabsCloseRequested(int index) { closePositionTab(index); }

// Uses the point kept when the menu opened, not the present mouse position. tabAt gives -1 beside
// the tabs, which closePositionTab ignores.
void CHexView::onPosTabClose() { closePositionTab(m_positionTabs->tabAt(m_positionMenuPoint)); }

void CHexView::onPosTabCloseAll()
{
    const int current = m_positionTabs->currentIndex();
    // Removing the tabs after the current one and then those before it
    // never makes another tab current: the view stays where it is.
    m_positionTabUpdates = false;
    // With four tabs and tab 1 current, this removes 3 and 2, and the next loop removes index 0
    // twice.
    for (int i = m_positionTabs->count() - 1; i > current; --i) m_positionTabs->removeTab(i);
    for (int i = 0; i < current + 1; ++i) m_positionTabs->removeTab(0);
    m_positionTabUpdates = true;
    m_positionTabs->hide();
}

void CHexView::onPositionTabsContextMenuRequested(QPoint pos)
{
    m_positionMenuPoint = pos;
    m_closeAllTabs->setEnabled(true);
    m_closeTab->setEnabled(m_positionTabs->tabAt(pos) >= 0);
    m_positionTabMenu->popup(m_positionTabs->mapToGlobal(pos));
}

// An empty result means the object has no IRInfos; one that has it but yields no usable name is
// called "UNKNOWN". The menu asks for the cut form, a window title for the full one.
QString CHexView::parentName(IRIO* object, bool cut)
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(object->QueryInterface(IID_IRInfos)));
    if (!infos) return QString();
    QString name;
    if (!driveDisplayName(CDriveHandle::fromObject(infos.get()), name) || name.isEmpty()) name = tr("UNKNOWN");
    if (cut && name.size() > kNameLimit) name = name.left(kNameLimit) + QStringLiteral("...");
    return name;
}

void CHexView::fillContextMenu()
{
    // Rebuilt at each opening, since the entries for parent objects depend on the cursor position.
    m_viewContextMenu->clear();
    m_viewContextMenu->addMenu(m_viewMenu);
    m_viewContextMenu->addSeparator();
    m_viewContextMenu->addAction(m_actions[cmdCopy]);
    m_viewContextMenu->addSeparator();
    m_viewContextMenu->addAction(m_actions[cmdOpenAsData]);
    m_viewContextMenu->addAction(m_actions[cmdOpenAsText]);
    m_viewContextMenu->addSeparator();
    m_viewContextMenu->addAction(m_actions[cmdNewTab]);
    screenbuffer::IDataFile* source = currentDataSource();
    if (source == nullptr || !source->hasParent()) return;
    m_viewContextMenu->addSeparator();
    for (int level = 0; level < kParentLevels; ++level) {
        // Reset for each level, because parentObject takes both as variables and can replace the
        // offset with the one in the parent.
        int64_t offset = currentPosition();
        int64_t length = 1;
        if_ptr<IRIO> object(source->parentObject(level, offset, length));
        if (!object) break;
        QString name = parentName(object.get(), true);
        if (name.isEmpty()) name = tr("Parent");
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(object->QueryInterface(IID_IRInfos)));
        const qint64 size = infos ? driveTotalSize(CDriveHandle::fromObject(infos.get())) : -1;
        // Pads offsets to the width the object's size needs, or to 16 digits when the size is
        // unknown.
        const int digits = size < 0 ? 16 : screenbuffer::CDataView::hexDigitCount(static_cast<uint64_t>(size));
        const QString offsetText =
            QStringLiteral("0x%1").arg(static_cast<qulonglong>(offset), digits, 16, QLatin1Char('0'));
        QAction* entry = m_viewContextMenu->addAction(tr("Go to position %1 on %2").arg(offsetText, name));
        // onGotoInNewWindow reads the level back and asks for the parent again. Level 0 is still a
        // valid variant, so it passes the check there.
        entry->setData(level);
    }
}

void CHexView::displayContextMenu(QPoint pt)
{
    fillContextMenu();
    m_viewContextMenu->popup(pt);
}

void CHexView::onGotoInNewWindow(QAction* pAction)
{
    if (pAction == nullptr || !pAction->data().isValid()) return;
    screenbuffer::IDataFile* source = currentDataSource();
    if (source == nullptr || !source->hasParent()) return;
    // Starts as the position in this window; after parentObject it is the place to show in the new
    // one.
    int64_t offset = currentPosition();
    int64_t length = 1;
    if_ptr<IRIO> object(source->parentObject(pAction->data().toInt(), offset, length));
    if (!object) return;
    const QString name = parentName(object.get(), false);
    if (name.isEmpty()) return;
    auto* window = new CHexView(object.get(), name, false, nullptr);
    lastOpened() = window;
    window->goTo(offset);
    window->show();
}

void CHexView::openInNewWindow(int mode)
{
    screenbuffer::IDataFile* source = currentDataSource();
    // The data source answers a new reference.
    if_ptr<IRIO> object(source == nullptr ? nullptr : source->object());
    if (!object) return;
    auto* window = new CHexView(object.get(), m_name, false, nullptr);
    lastOpened() = window;
    // The mode is set before the position, and switchMode leaves the stored mode setting alone.
    window->switchMode(mode);
    window->goTo(currentPosition());
    window->show();
}

void CHexView::onOpenInNewWindowData() { openInNewWindow(0); }

void CHexView::onOpenInNewWindowText() { openInNewWindow(1); }

}  // namespace HEXView
