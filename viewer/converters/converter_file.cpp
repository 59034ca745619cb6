/*
 * Gives library code stdio-like calls that work on an IFile instead of a FILE. OpenConverterFile
 * picks the implementation from the name; the other functions check their arguments, forward to
 * the IFile's virtual methods and leave the outcome in errno. The caller owns the opened object
 * until CloseConverterFile deletes it.
 */
#include "viewer/converters/converter_file.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "viewer/converters/res_file.h"

// A failed fopen leaves m_stream null and its reason in errno; the object still exists, so IsOpen
// must be asked before use.
CLocalFile::CLocalFile(const char* name, const char* mode) : m_stream(std::fopen(name, mode)) {}

CLocalFile::~CLocalFile()
{
    if (m_stream) std::fclose(m_stream);
}

uint32_t CLocalFile::Read(void* buffer, uint32_t itemSize, uint32_t itemCount)
{
    if (!m_stream) {
        errno = EINVAL;
        return 0;
    }
    return static_cast<uint32_t>(std::fread(buffer, itemSize, itemCount, m_stream));
}

uint32_t CLocalFile::Write(const void* buffer, uint32_t itemSize, uint32_t itemCount)
{
    if (!m_stream) {
        errno = EINVAL;
        return 0;
    }
    return static_cast<uint32_t>(std::fwrite(buffer, itemSize, itemCount, m_stream));
}

int CLocalFile::VPrintf(const char* format, va_list args)
{
    if (!m_stream) {
        errno = EINVAL;
        return 0;
    }
    return std::vfprintf(m_stream, format, args);
}

int CLocalFile::VWPrintf(const char16_t* format, va_list)
{
    // No library of ours prints wide text into a converter file; writing
    // the format alone as UTF-8 would misrepresent its arguments.
    if (!m_stream || !format) {
        errno = EINVAL;
        return 0;
    }
    errno = EINVAL;
    return -1;
}

int CLocalFile::Seek(int32_t offset, int origin)
{
    if (!m_stream) {
        errno = EINVAL;
        return -1;
    }
    return std::fseek(m_stream, offset, origin);
}

int32_t CLocalFile::Tell()
{
    if (!m_stream) {
        errno = EINVAL;
        return -1;
    }
    const long position = std::ftell(m_stream);
    // The interface carries 32 bits while long may hold 64: position 2147483648 gives -1 with
    // EOVERFLOW, not a wrapped negative number. A -1 from ftell passes through with its own errno.
    if (position > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return static_cast<int32_t>(position);
}

namespace {

// Tries the match at each start position, so a folder before the name does not matter:
// "/tmp/a/wvHtml.xml" contains "wvHTML.xml" and opens embedded file 1.
bool ContainsNoCase(const char* text, const char* part)
{
    const size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, part, n) == 0) return true;
    return false;
}

}  // namespace

IFile* OpenConverterFile(const char* name, const char* mode)
{
    if (!name || !*name || !mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    errno = 0;
    IFile* file;
    if (ContainsNoCase(name, "wvHTML.xml"))
        file = new CResFile(1);
    else if (ContainsNoCase(name, "DocX2Html_IE.xslt"))
        file = new CResFile(2);
    else
        file = new CLocalFile(name, mode);
    // Saved now because deleting the object may change errno, and the caller needs the reason the
    // open failed.
    const int error = file->GetError();
    if (file->IsOpen()) {
        errno = error;
        return file;
    }
    delete file;
    errno = error;
    return nullptr;
}

uint32_t ReadConverterFile(void* buffer, uint32_t itemSize, uint32_t itemCount, IFile* file)
{
    // CLocalFile's GetError returns errno itself, so a value left from earlier would look like an
    // error of this read.
    errno = 0;
    if (!buffer || !file) {
        errno = EINVAL;
        return 0;
    }
    // Counts whole items, not bytes: with 10 bytes left and itemSize 4, a local file returns 2.
    const uint32_t n = file->Read(buffer, itemSize, itemCount);
    errno = file->GetError();
    return n;
}

uint32_t WriteConverterFile(const void* buffer, IFile* file, uint32_t count)
{
    errno = 0;
    if (!buffer || !file) {
        errno = EINVAL;
        return 0;
    }
    const uint32_t n = file->Write(buffer, 1, count);
    errno = file->GetError();
    return n;
}

int SeekConverterFile(IFile* file, int32_t offset, int origin)
{
    errno = 0;
    if (!file || !IsFileSeekOrigin(origin)) {
        errno = EINVAL;
        return -1;
    }
    const int result = file->Seek(offset, origin);
    errno = file->GetError();
    return result;
}

int32_t TellConverterFile(IFile* file)
{
    errno = 0;
    if (!file) {
        errno = EINVAL;
        return -1;
    }
    const int32_t position = file->Tell();
    errno = file->GetError();
    return position;
}

int CloseConverterFile(IFile* file)
{
    errno = 0;
    if (!file) {
        errno = EINVAL;
        return -1;
    }
    // For a local file the destructor also closes the stream, so the pointer must not be used
    // again.
    delete file;
    errno = 0;
    return 0;
}
