/*
 * Unpacks a file embedded in the program by unmasking and inflating its bytes, then passes the
 * bytes and the name to the in-memory base class.
 */
#include "viewer/converters/res_file.h"

#include <zlib.h>

#include <cerrno>

#include "viewer/converters/embedded_files.h"

std::vector<unsigned char> LoadEmbeddedFile(int number)
{
    const EmbeddedFileData* data = number == 1 ? &kEmbeddedWvHtml : number == 2 ? &kEmbeddedDocxStylesheet : nullptr;
    if (!data) return {};
    std::vector<unsigned char> packed(data->packed, data->packed + data->packedSize);
    // The XOR works on the copy, so the embedded data stays as built and can be unpacked again.
    for (unsigned char& byte : packed) byte ^= kEmbeddedFileMask;
    // One-call inflate into the recorded size plus some room, cut to what
    // came out; the data is fixed at build time.
    std::vector<unsigned char> out(size_t{data->loadedSize} + 1024);
    uLongf length = static_cast<uLongf>(out.size());
    // length goes in as the room available and comes out as the bytes produced; a failure gives an
    // empty vector.
    if (uncompress(out.data(), &length, packed.data(), static_cast<uLong>(packed.size())) != Z_OK) length = 0;
    out.resize(length);
    return out;
}

namespace {

bool IsEmbeddedFile(int number) { return number == 1 || number == 2; }

std::u16string EmbeddedFileName(int number)
{
    return number == 1 ? u"wvHtml.xml" : number == 2 ? u"DocX2Html_IE.xslt" : u"";
}

}  // namespace

CResFile::CResFile(int number)
    : CBytesFile(LoadEmbeddedFile(number), EmbeddedFileName(number), true), m_loaded(IsEmbeddedFile(number))
{
    if (!m_loaded) m_error = ENOENT;
}
