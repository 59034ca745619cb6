// The viewer's views over random data: the input gives the data, the page
// size and a run of navigation keys, presses, drags and scroll-bar moves,
// played on the data view and the three text views. The cursor must stay
// inside the data and a text view's shown lines must follow each other,
// never more than a page of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/char_buffer.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/data_view.h"
#include "gui/hexview/tests/hexview_test_io.h"
#include "gui/hexview/text_view.h"

using namespace HEXView::screenbuffer;

namespace {

// Aborts when the view breaks a rule. The cursor test is skipped for empty data, where no offset
// would be valid. A view that is not a CTextViewBase gets the cursor test alone.
void check(CViewBase& view, CDataBuffer& buffer)
{
    const int64_t size = buffer.size();
    const int64_t cursor = buffer.currentOffset();
    if (size > 0 && (cursor < 0 || cursor >= size)) std::abort();
    if (auto* text = dynamic_cast<CTextViewBase*>(&view)) {
        const auto& lines = text->lines();
        if (static_cast<int>(lines.size()) > std::max(1, view.pageRows())) std::abort();
        // Starts at 1 because each line is compared with the one before it; a page of one line or
        // none has no pair to compare.
        for (size_t i = 1; i < lines.size(); ++i)
            if (lines[i - 1].nextLineStart() != lines[i].start) std::abort();
        // A line may end exactly at the end of the data, so start + length equal to size passes.
        for (const TextLine& line : lines)
            if (line.start < 0 || line.length < 0 || line.start + line.length > size) std::abort();
    }
}

// Reads the operations as triples: a selector and two signed arguments. One or two bytes left over
// at the end are ignored. The selector is taken modulo 22, while its top bit serves as a flag for
// some operations: 12 and 144 both give case 12, a press, with the flag false and true. The check
// after each step stops the run at the first operation that breaks a rule.
void play(CViewBase& view, CDataBuffer& buffer, const uint8_t* ops, size_t n)
{
    CCharBuffer grid;
    for (size_t i = 0; i + 2 < n; i += 3) {
        const uint8_t op = ops[i];
        // Signed, from -128 to 127, so presses, drags and first columns can also be negative.
        const int a = static_cast<int8_t>(ops[i + 1]);
        const int b = static_cast<int8_t>(ops[i + 2]);
        switch (op % 22) {
        case 0:
            view.lineUp();
            break;
        case 1:
            view.lineDown();
            break;
        case 2:
            view.charLeft();
            break;
        case 3:
            view.charRight();
            break;
        case 4:
            view.pageUp();
            break;
        case 5:
            view.pageDown();
            break;
        case 6:
            view.lineStart();
            break;
        case 7:
            view.lineEnd();
            break;
        case 8:
            view.pageTop();
            break;
        case 9:
            view.pageBottom();
            break;
        case 10:
            view.dataStart();
            break;
        case 11:
            view.dataEnd();
            break;
        case 12:
            view.pressAt(Cell{a, b}, (op & 0x80) != 0);
            break;
        case 13:
            view.extendSelectionTo(a, b);
            break;
        case 14:
            view.setExtendSelection((op & 0x80) != 0);
            break;
        case 15:
            view.scrollLineUp();
            break;
        case 16:
            view.scrollLineDown();
            break;
        case 17:
            view.setScrollValue(std::abs(a * 256 + b));
            break;
        case 18:
            // The data holds at most 4095 bytes, so any a of magnitude 5 or more (5 * 977 = 4885)
            // aims past its end.
            view.goToOffset(static_cast<int64_t>(std::abs(a)) * 977 + std::abs(b), (op & 0x80) != 0);
            break;
        case 19:
            // The + 1 keeps the page between 1 and 40 rows, never zero.
            view.setPageRows(std::abs(a) % 40 + 1);
            break;
        case 20:
            view.setFirstColumn(a);
            break;
        default:
            view.render(&grid);
            break;
        }
        check(view, buffer);
    }
    view.render(&grid);
    check(view, buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    // Twelve bits give the data length: bytes 0x12 and 0x34 make 0x123, or 291. The cap at size -
    // 4 keeps the data inside the input; whatever follows it becomes operations, possibly none.
    const size_t dataLength = std::min<size_t>(size - 4, (static_cast<size_t>(data[0]) << 4) | (data[1] >> 4));
    const int rows = data[2] % 30 + 1;
    const int kind = data[3] % 4;
    const uint8_t* bytes = data + 4;
    const uint8_t* ops = bytes + dataLength;
    const size_t opCount = size - 4 - dataLength;
    if_ptr<hexview_test::CTestIo> io(hexview_test::CTestIo::make(static_cast<int64_t>(dataLength), false));
    io->makeDense(dataLength);
    io->fill(0, std::vector<uint8_t>(bytes, bytes + dataLength));
    // The file, the buffer and the view are each built on a pointer to the object before, so the
    // declaration order matters: locals are destroyed in reverse, the view first.
    CDataFile file(io.get(), nullptr, 0, "fuzz", 512, 0);
    CDataBuffer buffer(&file);
    std::unique_ptr<CViewBase> view;
    if (kind == 0) view = std::make_unique<CDataView>(&buffer);
    if (kind == 1) view = std::make_unique<CTextView>(&buffer, 3);
    if (kind == 2) view = std::make_unique<CUnicodeView>(&buffer, 3, true);
    if (kind == 3) view = std::make_unique<CUnicodePlusView>(&buffer, 3);
    view->setPageColumns(60);
    view->setPageRows(rows);
    play(*view, buffer, ops, opCount);
    return 0;
}
