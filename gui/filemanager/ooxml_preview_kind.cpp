/*
 * Tells which kind of Office document a file holds by reading one small part of its ZIP container,
 * without unpacking the rest. The end record at the file's tail leads to the central directory,
 * the directory to the part's local header, and that to the packed data, which is inflated and
 * searched as XML for the main part's content type. Every offset and size from the file is checked
 * against the file size or a fixed limit before it is used for a read, and any failure along the
 * way ends in kPreviewUnknown.
 */
#include "gui/filemanager/ooxml_preview_kind.h"

#include <zlib.h>

#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/io/irio.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/io_status.h"

namespace {

// ZIP records (APPNOTE): local header "PK\3\4", central directory entry
// "PK\1\2", end of central directory "PK\5\6".
constexpr uint32_t kLocalSignature = 0x04034b50;
// The signatures are written as little-endian numbers: the bytes 50 4B 01 02 read as 0x02014b50.
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
// Sizes of the fixed portions of the records; names, extra fields and comments follow them with
// lengths of their own.
constexpr uint32_t kEndSize = 22;
constexpr uint32_t kMaxComment = 0xFFFF;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
// A content types part is a few kilobytes; the directory of a document
// rarely holds more than a few thousand entries.
constexpr uint32_t kMaxPartSize = 1u << 20;
// Sizes come from the file itself, so these limits bound what a damaged one can make the program
// allocate: 1 MiB for the part, 16 MiB for the directory.
constexpr uint32_t kMaxDirectorySize = 16u << 20;
constexpr char kPartName[] = "[Content_Types].xml";

// Succeeds only if the full length was read, so callers may use the whole buffer. A length of 0
// succeeds without touching the file.
bool readAt(IRIO* file, int64_t offset, uint32_t length, std::vector<uint8_t>& out)
{
    out.assign(length, 0);
    if (length == 0) return true;
    CRIoStatus status;
    return file->Read(out.data(), offset, length, &status) == length;
}

struct PartEntry {
    uint16_t method = 0;
    uint32_t packedSize = 0;
    uint32_t size = 0;
    uint32_t localOffset = 0;
};

// The central directory's entry of the content types part.
bool findPart(IRIO* file, int64_t fileSize, PartEntry* part)
{
    // The end record may be followed by a comment of up to 65535 bytes, so it starts somewhere
    // within the last 65557 bytes. The caller has made sure that the file is longer than the
    // record's 22 bytes.
    const uint32_t tailSize = uint32_t(std::min<int64_t>(fileSize, kEndSize + kMaxComment));
    std::vector<uint8_t> tail;
    if (!readAt(file, fileSize - tailSize, tailSize, tail)) return false;
    int64_t end = -1;
    // Searches backwards from the last position where a whole record fits and takes the first
    // signature met, the one nearest the end of the file.
    for (int64_t at = int64_t(tailSize) - kEndSize; at >= 0 && end < 0; --at) {
        ByteReader reader(tail.data() + at, kEndSize);
        if (reader.ReadU32() == kEndSignature) end = at;
    }
    if (end < 0) return false;
    ByteReader record(tail.data() + end, kEndSize);
    // Offset 12 holds the directory's size, and its position in the file comes right after it.
    record.Seek(12);
    const uint32_t directorySize = record.ReadU32();
    const uint32_t directoryOffset = record.ReadU32();
    // The sum is formed in 64 bits; in 32 bits a large offset could wrap round and pass the test.
    if (!record.Ok() || directorySize > kMaxDirectorySize || int64_t(directoryOffset) + directorySize > fileSize)
        return false;
    std::vector<uint8_t> directory;
    if (!readAt(file, directoryOffset, directorySize, directory)) return false;
    ByteReader reader(directory.data(), directory.size());
    const size_t nameLength = sizeof kPartName - 1;
    while (reader.Has(kCentralHeaderSize)) {
        const size_t start = reader.Position();
        if (reader.ReadU32() != kCentralSignature) return false;
        reader.Seek(start + 10);
        const uint16_t method = reader.ReadU16();
        reader.Seek(start + 20);
        const uint32_t packed = reader.ReadU32();
        const uint32_t size = reader.ReadU32();
        const uint16_t name = reader.ReadU16();
        const uint16_t extra = reader.ReadU16();
        const uint16_t comment = reader.ReadU16();
        reader.Seek(start + 42);
        const uint32_t local = reader.ReadU32();
        // The three variable fields must lie inside the buffer before the name is looked at or
        // skipped.
        if (!reader.Has(size_t(name) + extra + comment)) return false;
        const char* text = reinterpret_cast<const char*>(directory.data() + reader.Position());
        // Part names compare without regard to case.
        if (name == nameLength && QByteArray(text, name).compare(kPartName, Qt::CaseInsensitive) == 0) {
            *part = {method, packed, size, local};
            return true;
        }
        reader.Skip(size_t(name) + extra + comment);
    }
    return false;
}

// Negative window bits select raw deflate data, as ZIP stores it, without zlib's header and
// checksum.
bool inflateRaw(const std::vector<uint8_t>& packed, uint32_t size, QByteArray* out)
{
    out->resize(qsizetype(size));
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = uInt(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out->data());
    stream.avail_out = uInt(size);
    const int result = inflate(&stream, Z_FINISH);
    const uLong made = stream.total_out;
    inflateEnd(&stream);
    out->resize(qsizetype(made));
    // The output buffer is exactly the declared size, so a stream that fills it without reaching
    // its end mark reports Z_BUF_ERROR; that counts as success only if all size bytes were made.
    return result == Z_STREAM_END || (result == Z_BUF_ERROR && made == size);
}

// Method and sizes come from the directory entry. The local header is read only for its signature
// and for the lengths of its own name and extra field, which may differ from those in the
// directory and decide where the data begins.
bool readPart(IRIO* file, int64_t fileSize, const PartEntry& part, QByteArray* xml)
{
    if (part.size > kMaxPartSize || part.packedSize > kMaxPartSize) return false;
    std::vector<uint8_t> header;
    if (int64_t(part.localOffset) + kLocalHeaderSize > fileSize ||
        !readAt(file, part.localOffset, kLocalHeaderSize, header))
        return false;
    ByteReader reader(header.data(), header.size());
    if (reader.ReadU32() != kLocalSignature) return false;
    reader.Seek(26);
    // Name length and extra length, at offsets 26 and 28. With 19 and 0 the data starts 49 bytes
    // after the local offset.
    const uint32_t skip = uint32_t(reader.ReadU16()) + reader.ReadU16();
    const int64_t data = int64_t(part.localOffset) + kLocalHeaderSize + skip;
    if (data + part.packedSize > fileSize) return false;
    std::vector<uint8_t> packed;
    if (!readAt(file, data, part.packedSize, packed)) return false;
    // Method 0 is stored data, taken as it is; 8 is deflate, and others are refused.
    if (part.method == 0) {
        *xml = QByteArray(reinterpret_cast<const char*>(packed.data()), qsizetype(packed.size()));
        return true;
    }
    return part.method == 8 && inflateRaw(packed, part.size, xml);
}

}  // namespace

// The first Override element with a known main type decides. A type ending in
// wordprocessingml.document.main+xml gives kPreviewDocx, while that of a styles part fails the
// suffix test and is passed over. On malformed XML atEnd() turns true, so the loop ends with
// kPreviewUnknown unless a match came earlier.
PreviewKind ooxmlKindOfContentTypes(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != QLatin1String("Override")) continue;
        const QString type = reader.attributes().value(QLatin1String("ContentType")).toString();
        // The main part's type, in its plain, template and macro forms
        // (the binary workbook's is no XML and not shown).
        if (!type.endsWith(QLatin1String(".main+xml"))) continue;
        if (type.contains(QLatin1String("wordprocessingml.")) || type.contains(QLatin1String("ms-word.")))
            return kPreviewDocx;
        if (type.contains(QLatin1String("spreadsheetml.")) || type.contains(QLatin1String("ms-excel.")))
            return kPreviewXlsx;
        if (type.contains(QLatin1String("presentationml.")) || type.contains(QLatin1String("ms-powerpoint.")))
            return kPreviewPptx;
    }
    return kPreviewUnknown;
}

PreviewKind ooxmlPreviewKind(IRIO* file)
{
    if (file == nullptr) return kPreviewUnknown;
    const int64_t size = file->GetSize();
    std::vector<uint8_t> head;
    // A smaller file than one local header and one end record, 52 bytes together, cannot qualify.
    // The test also keeps the tail arithmetic in findPart() from going negative.
    if (size < int64_t(kLocalHeaderSize + kEndSize) || !readAt(file, 0, 4, head)) return kPreviewUnknown;
    // Cheap check of the first four bytes, which spares other files the search through their tail.
    if (ByteReader(head.data(), head.size()).ReadU32() != kLocalSignature) return kPreviewUnknown;
    PartEntry part;
    QByteArray xml;
    if (!findPart(file, size, &part) || !readPart(file, size, part, &xml)) return kPreviewUnknown;
    return ooxmlKindOfContentTypes(xml);
}
