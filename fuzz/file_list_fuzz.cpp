// File-name lists as hostile text: the input is read as the bytes of a list
// file (byte-order marks, BOM-less UTF-16, UTF-8 and the ANSI fallback) and
// interpreted line by line into a small real view and an extension view
// over it, which then must still count consistently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gui/fsview/extension_fs.h"
#include "gui/fsview/files_list.h"
#include "gui/fsview/real_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"

using namespace file_system;
using fsview_test::FakeFsEnum;
using fsview_test::fileItem;
using fsview_test::folderItem;

namespace {

ViewPtr smallView()
{
    FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, u"Docs"), fileItem(100, 10, u"a.txt"),
                       fileItem(101, 10, u"b"), folderItem(11, 10, u"Docs"), fileItem(102, 11, u"a.txt"),
                       fileItem(103, 5, u"top.txt"), fileItem(104, 5, u"$MFT", 10, kAttrMetafile),
                       folderItem(30, 5, u"jpg", kAttrExtraFound)});
    ViewPtr view = makeRealView(8);
    fsview_test::importAll(*view, source, false);
    view->recountStatisticsLocked();
    return view;
}

void check(bool ok)
{
    if (!ok) std::abort();
}

template <class View>
void readInto(View* view, const QString& text)
{
    TFSToolsFilesList<View> list(view);
    list.reset();
    std::lock_guard<CriticalSection> guard(view->lock());
    list.readText(text);
    // The marked block agrees with a recount from the tree.
    const CItemStatistics kept = view->statistics(2);
    view->recountMarked();
    check(view->statistics(2) == kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    const QString text = decodeFileNamesText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    ViewPtr real = smallView();
    readInto(static_cast<CContainerFS*>(real.get()), text);
    ViewPtr grouped = makeViewOverSource(1, real.get());
    CGroupingFS* ext = static_cast<CGroupingFS*>(grouped.get());
    ext->init(8, 0, 5);
    intptr_t cursor = real->firstFileCursorLocked();
    while (CItemData* record = real->nextFileLocked(cursor)) grouped->addSourceItemLocked(record, nullptr, nullptr);
    ext->recountFiltered();
    readInto(ext, text);
    return 0;
}
