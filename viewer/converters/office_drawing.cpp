/*
 * Walks nested office drawing records, hands their texts and picture references to callbacks, and
 * writes embedded pictures to numbered files. Drawings go through WalkDrawing, which enters
 * containers and passes other records to HandleDrawingAtom; picture stores go through
 * WalkDrawingGroup to WalkBlipStore and on to the writer. The writer is one process-wide state: a
 * picture may begin in one buffer and go on in the next call, so buffers must come in stream
 * order. ResetPictureWriter belongs before a conversion's first picture and FinishPictureWriter
 * after its last, or a picture cut short keeps its file open.
 */
#include "viewer/converters/office_drawing.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/byte_order.h"
#include "viewer/converters/html_text.h"

RecordHeader ReadRecordHeader(const unsigned char* data)
{
    RecordHeader header;
    const uint16_t first = Le16(data + kRecordVersionInstance);
    header.version = first & kRecordVersionBits;
    header.instance = first >> kRecordInstanceShift;
    header.type = Le16(data + kRecordType);
    header.length = Le32(data + kRecordLength);
    return header;
}

namespace {

// A property of a shape's property table: its id, then its value.
constexpr size_t kPropertyId = 0;
constexpr size_t kPropertyValue = 2;
constexpr size_t kPropertySize = 6;
// The bits of a property's id: its number, and a flag for a value held
// apart (complex); the number of the picture a shape shows.
constexpr uint16_t kPropertyNumber = 0x3FFF;
constexpr uint16_t kPropertyComplex = 0x8000;
constexpr uint16_t kPropertyPicture = 0x0104;

// The state kept between calls. A picture is in progress exactly while `total` is not 0; `file`
// can be null at the same time, when the file could not be opened.
struct PictureWriter {
    std::string folder;
    FILE* file = nullptr;
    uint64_t total = 0;
    uint64_t written = 0;
    int counter = 0;
};

PictureWriter& Writer()
{
    static PictureWriter writer;
    return writer;
}

// Clearing the byte counts is what ends the picture. The folder and the counter stay, so the next
// picture takes the next number.
void ClosePicture()
{
    PictureWriter& w = Writer();
    if (w.file) std::fclose(w.file);
    w.file = nullptr;
    w.total = 0;
    w.written = 0;
}

bool PictureInProgress() { return Writer().total != 0; }

}  // namespace

void ResetPictureWriter(const std::string& folder)
{
    ClosePicture();
    Writer().folder = folder;
    Writer().counter = 0;
}

void FinishPictureWriter() { ClosePicture(); }

size_t ParseBlipHeader(const RecordHeader& header, const unsigned char* data, size_t length, std::string& name)
{
    // The picture data follows one 16-byte UID or two, then a tag byte. An instance other than the
    // type's base value means two: for type 0xF01D, 0x46A gives 17 and 0x46B gives 33. Types
    // outside the switch keep 17.
    size_t h = 16;
    const char* extension = "";
    uint16_t baseInstance = 0;
    switch (header.type) {
    case 0xF01D:
        baseInstance = 0x46A;
        extension = ".jpg";
        break;
    case 0xF01E:
        baseInstance = 0x6E0;
        extension = ".png";
        break;
    case 0xF01F:
        baseInstance = 0x7A8;
        extension = ".dib";
        break;
    default:
        break;
    }
    if (baseInstance && header.instance != baseInstance) h = 32;
    h += 1;  // the tag byte
    // Data that starts with "BM" brings its own bitmap file header, so it is named .bmp whichever
    // of the three types it has.
    if (baseInstance && length >= h + 2 && data[h] == 'B' && data[h + 1] == 'M') extension = ".bmp";
    // Raised only between pictures, so a picture that goes on keeps its number; after a reset the
    // first one is img1.
    if (!PictureInProgress()) ++Writer().counter;
    name = "img" + std::to_string(Writer().counter) + extension;
    return h;
}

size_t WritePictureBytes(const unsigned char* data, size_t available)
{
    PictureWriter& w = Writer();
    if (w.written >= w.total) return 0;
    // Takes no more than the picture still lacks: with 40 bytes to go and 100 available, 40 are
    // written, the picture closes and the caller resumes at byte 40.
    const uint64_t n = std::min<uint64_t>(available, w.total - w.written);
    if (n == 0) return 0;
    // A picture whose file could not be made loses its bytes, not its place.
    if (w.file) std::fwrite(data, 1, static_cast<size_t>(n), w.file);
    w.written += n;
    if (w.written >= w.total) ClosePicture();
    return static_cast<size_t>(n);
}

size_t WritePictureRecord(const RecordHeader& header, const unsigned char* data, size_t length,
                          const DrawingCallbacks& callbacks)
{
    std::string name;
    const size_t h = ParseBlipHeader(header, data, length, name);
    // A record with nothing beyond the prefix starts no picture. This also keeps the subtraction
    // below from wrapping and `total` from being 0, which would read as no picture in progress.
    if (h > length || h >= header.length) return length;  // no picture bytes: nothing to write
    if (!PictureInProgress()) {
        if (callbacks.pictureName) callbacks.pictureName(callbacks.user, name);
        PictureWriter& w = Writer();
        const std::string path = w.folder.empty() ? name : w.folder + "/" + name;
        // The "x" makes fopen fail when the file exists, so nothing is overwritten. `file` is then
        // null, yet the counts below are still set and WritePictureBytes steps past the picture's
        // bytes.
        w.file = std::fopen(path.c_str(), "wbx");
        // Taken from the header, not from the bytes at hand: a record of 1000 bytes with a 17-byte
        // prefix sets 983, and what this buffer lacks is expected from later calls.
        w.total = header.length - h;
        w.written = 0;
    }
    return h + WritePictureBytes(data + h, length - h);
}

namespace {

// The 8-bit text of a record in UTF-8. The bytes carry no code page of their
// own (they are the low bytes of UTF-16 units); code page 1252 reads them so,
// and gives 0x80 to 0x9F the characters Windows writers meant by them.
std::string ByteText(const unsigned char* bytes, size_t length)
{
    std::string text;
    AppendCodePage1252AsUtf8(text, bytes, length);
    return text;
}

}  // namespace

bool HandleTextAtom(uint16_t type, const unsigned char* body, size_t length, const DrawingCallbacks& callbacks)
{
    if (type == 0x0FA0 || type == 0x0FBA) {
        std::string text;
        AppendUtf16LeAsUtf8(text, body, length);
        if (callbacks.text) callbacks.text(callbacks.user, text);
        return true;
    }
    if (type == 0x0FA8) {
        const size_t limit = std::min(length, kMaxByteText);
        const void* nul = std::memchr(body, 0, limit);
        const size_t n = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - body) : limit;
        if (callbacks.text) callbacks.text(callbacks.user, ByteText(body, n));
        return true;
    }
    return false;
}

namespace {

void HandleDrawingAtom(const RecordHeader& header, const unsigned char* body, size_t n,
                       const DrawingCallbacks& callbacks)
{
    switch (header.type) {
    case 0xF00B:
    case 0xF121:
    case 0xF122: {
        // The instance counts the properties (an id and a value each); only
        // those present count.
        const size_t count = std::min<size_t>(header.instance, n / kPropertySize);
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* p = body + i * kPropertySize;
            const uint16_t id = Le16(p + kPropertyId);
            const uint32_t value = Le32(p + kPropertyValue);
            // The mask drops the two top bits, so ids 0x0104 and 0x4104 both match, while 0x8104
            // is passed over as complex. The stored number counts from 1 and the callback's index
            // from 0, so a stored 0 arrives as -1.
            if ((id & kPropertyComplex) == 0 && (id & kPropertyNumber) == kPropertyPicture &&
                callbacks.pictureReference)
                callbacks.pictureReference(callbacks.user, static_cast<int32_t>(value - 1));
        }
        break;
    }
    case 0xF00C:
    case 0xF00D: {
        const void* nul = std::memchr(body, 0, n);
        const size_t len = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - body) : n;
        if (callbacks.text) callbacks.text(callbacks.user, ByteText(body, len));
        break;
    }
    default:
        HandleTextAtom(header.type, body, n, callbacks);
        break;
    }
}

// Visits each record of the buffer, its body cut to the bytes left; every
// record moves on by at least its header.
template <typename Visit>
void ForEachRecord(const unsigned char* data, size_t length, Visit visit)
{
    size_t p = 0;
    // p never passes length, so the unsigned difference cannot wrap. With 20 bytes and a header
    // claiming 100, the body is cut to 12, p reaches 20 and the loop ends.
    while (length - p >= kRecordHeaderSize) {
        const RecordHeader header = ReadRecordHeader(data + p);
        p += kRecordHeaderSize;
        const size_t n = std::min<size_t>(header.length, length - p);
        visit(header, data + p, n);
        p += n;
    }
}

void WalkDrawingAt(const unsigned char* data, size_t length, const DrawingCallbacks& callbacks, int depth)
{
    if (depth > kMaxDrawingDepth) return;
    ForEachRecord(data, length, [&](const RecordHeader& header, const unsigned char* body, size_t n) {
        // Type 0xF00D is met in both forms: as a container it is entered, as an atom its bytes are
        // text. Containers of types not listed are skipped with all they hold.
        if (!header.IsContainer())
            HandleDrawingAtom(header, body, n, callbacks);
        else if (header.type == 0xF002 || header.type == 0xF003 || header.type == 0xF004 || header.type == 0xF00D)
            WalkDrawingAt(body, n, callbacks, depth + 1);
    });
}

void WalkDrawingGroupAt(const unsigned char* data, size_t length, const DrawingCallbacks& callbacks, int depth)
{
    if (depth > kMaxDrawingDepth) return;
    ForEachRecord(data, length, [&](const RecordHeader& header, const unsigned char* body, size_t n) {
        if (header.type == 0xF000)
            WalkDrawingGroupAt(body, n, callbacks, depth + 1);
        else if (header.type == 0xF001)
            WalkBlipStore(body, n, callbacks);
    });
}

}  // namespace

void WalkDrawing(const unsigned char* data, size_t length, const DrawingCallbacks& callbacks)
{
    if (data) WalkDrawingAt(data, length, callbacks, 0);
}

void WalkDrawingGroup(const unsigned char* data, size_t length, const DrawingCallbacks& callbacks)
{
    if (data) WalkDrawingGroupAt(data, length, callbacks, 0);
}

void WalkBlipStore(const unsigned char* data, size_t length, const DrawingCallbacks& callbacks)
{
    if (!data) return;
    // Fixed fields of a file blip store entry after its header; cbName at 33.
    constexpr size_t kEntryFields = 36;
    size_t p = 0;
    while (p < length) {
        const size_t left = length - p;
        const RecordHeader header = left >= kRecordHeaderSize ? ReadRecordHeader(data + p) : RecordHeader{};
        if (left >= kRecordHeaderSize && header.type == 0xF007 && left >= kRecordHeaderSize + kEntryFields) {
            const size_t nameLength = data[p + kRecordHeaderSize + 33];
            // The name sits between the fixed fields and the embedded record and shifts that
            // record: at p 0 with a 10-byte name, the inner header is at 54 and its data at 62.
            const uint64_t blipAt = uint64_t{p} + kRecordHeaderSize + kEntryFields + nameLength;
            if (blipAt + kRecordHeaderSize > length) break;
            const RecordHeader blip = ReadRecordHeader(data + blipAt);
            const size_t after = static_cast<size_t>(blipAt) + kRecordHeaderSize;
            if (blip.type >= 0xF018 && blip.type <= 0xF117) {
                // A picture that runs past this buffer is cut here and stays in progress; the next
                // call, given the following bytes, takes it up through the last branch.
                const size_t n = std::min<size_t>(blip.length, length - after);
                p = after + WritePictureRecord(blip, data + after, n, callbacks);
            } else {
                p = after;
            }
        } else {
            // The rest of a picture that an earlier record began.
            const size_t n = WritePictureBytes(data + p, left);
            if (n == 0) break;
            p += n;
        }
    }
}
