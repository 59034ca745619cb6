/*
 * Turns a PDF read through an IFile into an HTML page, with poppler parsing and HtmlOutputDev
 * taking the output. IFileLoader feeds poppler the bytes, the information dictionary supplies
 * title, author and date, and displayPages then drives the output device. Order matters: poppler's
 * global parameters must exist before the document and outlive it, and the folder is made only
 * once the document has opened, so an unreadable file leaves none behind. ConvertPdfFile returns 0
 * when done, 1 for an empty or unreadable file, -1 without a text encoding or folder, and 2 when
 * the output is not ready.
 */
#include "viewer/converters/pdf_converter.h"

#include <CachedFile.h>
#include <Catalog.h>
#include <Dict.h>
#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/pdf_html_output.h"

namespace {

// Serves poppler's reads from the IFile.
class IFileLoader final : public CachedFileLoader {
public:
    explicit IFileLoader(IFile* file) : m_file(file) {}

    size_t init(CachedFile* cachedFile) override
    {
        (void)cachedFile;
        if (m_file->Seek(0, 2) != 0) return 0;
        const int32_t length = m_file->Tell();
        return length > 0 ? static_cast<size_t>(length) : 0;
    }

    int load(const std::vector<ByteRange>& ranges, CachedFileWriter* writer) override
    {
        std::vector<char> buffer;
        for (const ByteRange& range : ranges) {
            // Seek takes a signed 32-bit offset, so a larger one would turn into a wrong position
            // in the cast below.
            if (range.offset > INT32_MAX || range.length > (size_t{1} << 30)) return -1;
            if (m_file->Seek(static_cast<int32_t>(range.offset), 0) != 0) return -1;
            buffer.resize(range.length);
            const uint32_t read = m_file->Read(buffer.data(), 1, static_cast<uint32_t>(range.length));
            // Bytes past the end read as zeros: the file is as long as init said.
            if (read < range.length) std::fill(buffer.begin() + read, buffer.end(), '\0');
            writer->write(buffer.data(), range.length);
        }
        return 0;
    }

private:
    // Borrowed, not owned: the caller's file must last until the document is gone.
    IFile* m_file;
};

void QuietErrors(ErrorCategory, Goffset, const char*) {}

// poppler's global parameters for one conversion.
struct PopplerSession {
    PopplerSession()
    {
        setErrorCallback(QuietErrors);
        globalParams = std::make_unique<GlobalParams>();
        globalParams->setErrQuiet(true);
    }
    ~PopplerSession() { globalParams.reset(); }
};

const std::string* OrNull(const std::optional<std::string>& text) { return text ? &*text : nullptr; }

bool TwoDigits(const std::string& text, size_t at, int& value)
{
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1])))
        return false;
    value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

// The zone after the seconds: "+hh'mm'" or "+hhmm" as "+hh:mm"; Z, none or
// anything unreadable as "+00:00".
std::string ZoneText(const std::string& text, size_t at)
{
    // In "+05'30'" the hours follow the sign, the apostrophe is stepped over and the result is
    // "+05:30". Bad hours discard the whole zone; bad minutes only become 0, so "+0575" gives
    // "+05:00".
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return "+00:00";
    int hours = 0, minutes = 0;
    if (!TwoDigits(text, at + 1, hours) || hours > 23) return "+00:00";
    size_t m = at + 3;
    if (m < text.size() && text[m] == '\'') ++m;
    if (!TwoDigits(text, m, minutes) || minutes > 59) minutes = 0;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", text[at], hours, minutes);
    return zone;
}

}  // namespace

std::string FormatInfoDate(const std::string& raw)
{
    const std::string text = raw.compare(0, 2, "D:") == 0 ? raw.substr(2) : raw;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n stores where the digits ended, which is where the zone starts, and does not add to the
    // count of 6. A date with fewer fields, such as "D:2024", comes back as "2024".
    if (std::sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
        return text;
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC, so the machine's own zone shifts nothing, and it carries
    // excess over: 30 February 2024 becomes 1 March. The zone is only appended:
    // "D:20240131093000+01'00'" gives "2024-01-31T09:30:00+01:00".
    const time_t t = timegm(&fields);
    struct tm normal {};
    char out[256];
    if (t == static_cast<time_t>(-1) || !gmtime_r(&t, &normal) ||
        std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S", &normal) == 0)
        return text;
    return out + ZoneText(text, static_cast<size_t>(used));
}

std::optional<std::string> GetInfoString(Dict* info, const char* key)
{
    if (!info) return std::nullopt;
    Object value = info->lookup(key);
    if (!value.isString()) return std::nullopt;
    const GooString* s = value.getString();
    // Copied by length, so NUL bytes, as in UTF-16 text, do not end the string early.
    return std::string(s->c_str(), static_cast<size_t>(s->getLength()));
}

std::optional<std::string> GetInfoDate(Dict* info, const char* key)
{
    const std::optional<std::string> text = GetInfoString(info, key);
    if (!text) return std::nullopt;
    return FormatInfoDate(*text);
}

int ConvertPdfFile(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    // Declared first and so destroyed last, after the output device and the document that rely on
    // the global parameters.
    PopplerSession session;
    if (!globalParams->getTextEncoding()) return -1;

    // Reference counted: until the stream below takes over the reference, an early return has to
    // release it itself.
    auto* cached = new CachedFile(new IFileLoader(file));
    if (cached->getLength() == 0) {
        cached->decRefCnt();
        return 1;
    }
    // The document owns the stream, which holds the cached file's reference.
    PDFDoc document(new CachedFileStream(cached, 0, false, cached->getLength(), Object(objNull)));
    if (!document.isOk()) return 1;

    const std::string folder = outputFolder ? std::string(outputFolder) : MakeConversionFolder("pdf");
    if (folder.empty()) return -1;
    resultPath = folder + "/" + outputName;

    std::optional<std::string> title, author, keywords, subject, date;
    Object info = document.getDocInfo();
    if (info.isDict()) {
        Dict* dict = info.getDict();
        title = GetInfoString(dict, "Title");
        author = GetInfoString(dict, "Author");
        keywords = GetInfoString(dict, "Keywords");
        subject = GetInfoString(dict, "Subject");
        date = GetInfoDate(dict, "ModDate");
        // An empty modification date counts as missing, so the creation date stands in for it.
        if (!date || date->empty()) date = GetInfoDate(dict, "CreationDate");
    }
    if (!title) title = outputName;

    // The first picture format named in the rendering device "png16m".
    static const char* const kExtensions[] = {"png", "jpeg", "bmp", "pcx", "tiff", "pbm"};
    const std::string device = "png16m";
    const char* extension = "png";
    for (const char* e : kExtensions)
        if (device.find(e) != std::string::npos) {
            extension = e;
            break;
        }

    Catalog* catalog = document.getCatalog();
    const bool outline = catalog && catalog->getOutline() && catalog->getOutline()->isDict();
    auto output = std::make_unique<HtmlOutputDev>(resultPath.c_str(), OrNull(title), OrNull(author), OrNull(keywords),
                                                  OrNull(subject), OrNull(date), extension, outline);
    if (!output->isReady()) return 2;
    const int pages = document.getNumPages();
    // At 72 dpi a PDF point is one pixel, so a page of 612 by 792 points is drawn at 612 by 792
    // pixels; the first flag selects the media box. A document with no pages still returns 0.
    if (pages > 0) document.displayPages(output.get(), 1, pages, 72, 72, 0, true, false, false);
    return 0;
}
