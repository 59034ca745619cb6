#include "viewer/converters/doc_converter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/runtime/byte_order.h"
#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/gsf_file_input.h"
#include "viewer/converters/html_text.h"
#include "viewer/converters/office_drawing.h"
#include "viewer/converters/res_file.h"

extern "C" {
#include <wv.h>
}

namespace {

// What the handlers share during one document walk.
struct DocWalk {
    expand_data expand{};
    state_data state{};
    PAP* paragraph = nullptr;  // of the paragraph being written, for its runs
    int fieldDepth = 0;        // inside fields
    bool inFieldCode = false;  // between a field's start and its separator
    char charset[16] = "UTF-8";
    std::vector<std::string> pictures;  // names of the picture files written
};

// The expansion data points into the parser's tables; set before each use,
// as wvWare's walk may reallocate them.
void BindExpandData(wvParseStruct* ps, expand_data& data)
{
    data.anSttbfAssoc = &ps->anSttbfAssoc;
    data.lfo = &ps->lfo;
    data.lfolvl = ps->lfolvl;
    data.lvl = ps->lvl;
    data.nolfo = &ps->nolfo;
    data.nooflvl = &ps->nooflvl;
    data.stsh = &ps->stsh;
    data.lst = &ps->lst;
    data.noofLST = &ps->noofLST;
    data.liststartnos = &ps->liststartnos;
    data.listnfcs = &ps->listnfcs;
    data.finallvl = &ps->finallvl;
    data.fib = &ps->fib;
    data.dop = &ps->dop;
    data.intable = &ps->intable;
    data.cellbounds = &ps->cellbounds;
    data.nocellbounds = &ps->nocellbounds;
    data.endcell = &ps->endcell;
    data.vmerges = &ps->vmerges;
    data.norows = &ps->norows;
    data.nextpap = &ps->nextpap;
    data.ps = ps;
}

int ElementHandler(wvParseStruct* ps, wvTag tag, void* props, int)
{
    DocWalk* walk = reinterpret_cast<DocWalk*>(ps->userData);
    expand_data& data = walk->expand;
    BindExpandData(ps, data);
    data.props = props;
    switch (tag) {
    case PARABEGIN:
        walk->paragraph = static_cast<PAP*>(props);
        wvBeginPara(&data);
        break;
    case PARAEND:
        wvEndPara(&data);
        walk->paragraph = nullptr;
        break;
    case CHARPROPBEGIN:
        if (walk->paragraph) wvBeginCharProp(&data, walk->paragraph);
        break;
    case CHARPROPEND:
        if (walk->paragraph) wvEndCharProp(&data);
        break;
    case SECTIONBEGIN:
        wvBeginSection(&data);
        break;
    case SECTIONEND:
        wvEndSection(&data);
        break;
    case COMMENTBEGIN:
        wvBeginComment(&data);
        break;
    case COMMENTEND:
        wvEndComment(&data);
        break;
    default:
        break;
    }
    return 0;
}

int DocumentHandler(wvParseStruct* ps, wvTag tag)
{
    DocWalk* walk = reinterpret_cast<DocWalk*>(ps->userData);
    BindExpandData(ps, walk->expand);
    walk->expand.props = nullptr;
    if (tag == DOCBEGIN)
        wvBeginDocument(&walk->expand);
    else if (tag == DOCEND)
        wvEndDocument(&walk->expand);
    return 0;
}

int CharHandler(wvParseStruct* ps, U16 character, U8 charType, U16 language)
{
    DocWalk* walk = reinterpret_cast<DocWalk*>(ps->userData);
    // Fields: the code between start (0x13) and separator (0x14) is not
    // shown, the result up to the end (0x15) is.
    switch (character) {
    case 0x13:
        ++walk->fieldDepth;
        walk->inFieldCode = true;
        return 0;
    case 0x14:
        walk->inFieldCode = false;
        return 0;
    case 0x15:
        if (walk->fieldDepth > 0) --walk->fieldDepth;
        walk->inFieldCode = false;
        return 0;
    default:
        break;
    }
    if (walk->inFieldCode) return 0;
    switch (character) {
    case 0x07:  // end of a table cell or row
        std::fputs(" ", stdout);
        return 0;
    case 0x0B:  // line break
    case 0x0C:  // page or section break
        std::fputs("<br>", stdout);
        return 0;
    case 0x0D:  // the paragraph's end comes as an element
    case 0x1F:  // optional hyphen
        return 0;
    case 0x1E:  // non-breaking hyphen
        std::fputs("-", stdout);
        return 0;
    default:
        break;
    }
    if (character < 0x20 && character != 0x09) return 0;
    wvOutputHtmlChar(character, charType, walk->charset, language);
    return 0;
}

// The head of a picture record in the data stream: the record's length,
// then the length of its header.
constexpr size_t kPictureLength = 0;
constexpr size_t kPictureHeaderLength = 4;
constexpr size_t kPictureHeadSize = 6;

// An inline picture (0x01 with the special flag) is a picture record in
// the data stream: its header (the record's length and the header's), a
// shape container, then the blip store entries holding the picture, which
// the Office drawing writer turns into img<n> files in the folder.
int SpecialCharHandler(wvParseStruct* ps, U16 character, CHP* chp)
{
    DocWalk* walk = reinterpret_cast<DocWalk*>(ps->userData);
    if (character != 0x01 || !chp || !chp->fSpec || chp->fOle2 || !ps->data || walk->inFieldCode) return 0;
    const uint64_t size = wvStream_size(ps->data);
    const int64_t at = chp->fcPic_fcObj_lTagObj;
    if (at < 0 || static_cast<uint64_t>(at) >= size || size - static_cast<uint64_t>(at) < kPictureHeadSize) return 0;
    unsigned char head[kPictureHeadSize];
    wvStream_goto(ps->data, static_cast<long>(at));
    if (wvStream_read(head, 1, sizeof head, ps->data) != sizeof head) return 0;
    const uint64_t length = std::min<uint64_t>(Le32(head + kPictureLength), size - static_cast<uint64_t>(at));
    const size_t headerLength = Le16(head + kPictureHeaderLength);
    if (length <= headerLength) return 0;
    std::vector<unsigned char> record(static_cast<size_t>(length));
    wvStream_goto(ps->data, static_cast<long>(at));
    if (wvStream_read(record.data(), 1, record.size(), ps->data) != record.size()) return 0;
    size_t p = headerLength;
    if (record.size() - p >= kRecordHeaderSize) {
        const RecordHeader shape = ReadRecordHeader(record.data() + p);
        if (shape.IsContainer() && shape.type == 0xF004)
            p += kRecordHeaderSize + std::min<size_t>(shape.length, record.size() - p - kRecordHeaderSize);
    }
    const size_t before = walk->pictures.size();
    DrawingCallbacks callbacks;
    callbacks.user = walk;
    callbacks.pictureName = [](void* user, const std::string& name) {
        static_cast<DocWalk*>(user)->pictures.push_back(name);
    };
    WalkBlipStore(record.data() + p, record.size() - p, callbacks);
    FinishPictureWriter();
    for (size_t i = before; i < walk->pictures.size(); ++i)
        std::printf("<img src=\"%s\">", EscapeHtml(walk->pictures[i]).c_str());
    return 0;
}

// Writes the embedded configuration into the folder, where wvWare's
// configuration parser reads it by path.
bool WriteConfiguration(const std::string& path)
{
    const std::vector<unsigned char> text = LoadEmbeddedFile(1);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = !text.empty();
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    return close(fd) == 0 && ok;
}

// The conversion proper, with standard output redirected into the page.
int ConvertDocFile(bool& redirected, const char* outputFolder, IFile* file, const char* outputName,
                   std::string& resultPath)
{
    GsfInput* input = NewIFileGsfInput(file);
    if (!input) return 2;
    wvParseStruct ps{};
    const int opened = wvInitParser_gsf(&ps, input);
    g_object_unref(input);  // the parser holds its own reference
    // An encrypted document (0x8000) is no document to show either.
    if (opened != 0) {
        wvOLEFree(&ps);
        return 2;
    }
    const std::string folder = outputFolder ? std::string(outputFolder) : MakeConversionFolder("doc");
    if (folder.empty()) {
        wvOLEFree(&ps);
        return -1;
    }
    resultPath = folder + "/" + outputName;
    // The page goes under descriptor 1, so the standard output stream
    // writes into it; the stream itself stays as it is.
    const int page = open(resultPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (page < 0) {
        std::fputs("Cannot open file.\n", stdout);
        wvOLEFree(&ps);
        return -1;
    }
    std::fflush(stdout);
    redirected = dup2(page, STDOUT_FILENO) == STDOUT_FILENO;
    close(page);
    if (!redirected) {
        wvOLEFree(&ps);
        return -1;
    }

    DocWalk walk;
    ResetPictureWriter(folder);
    wvInitStateData(&walk.state);
    wvInitExpandData(&walk.expand);
    walk.expand.sd = &walk.state;
    walk.expand.filename = const_cast<char*>("document");
    // Pages are UTF-8 whatever the document's own character set.
    walk.expand.charset = walk.charset;
    ps.userData = &walk;
    wvSetElementHandler(&ps, ElementHandler);
    wvSetDocumentHandler(&ps, DocumentHandler);
    wvSetCharHandler(&ps, CharHandler);
    wvSetSpecialCharHandler(&ps, SpecialCharHandler);

    int r = 0;
    const std::string configuration = folder + "/wvHtml.xml";
    if (WriteConfiguration(configuration)) {
        walk.state.path = configuration.c_str();
        r = wvParseConfig(&walk.state);
    }
    if (r == 0) {
        if (ps.fib.fComplex)
            wvDecodeComplex(&ps);
        else
            wvDecodeSimple(&ps, Dmain);
    }
    walk.state.path = nullptr;
    wvReleaseStateData(&walk.state);
    unlink(configuration.c_str());
    wvOLEFree(&ps);
    if (r == 2) return 2;
    return r == 0 ? 0 : -1;
}

}  // namespace

int RunDocConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    std::fflush(stdout);
    const int kept = dup(STDOUT_FILENO);
    bool redirected = false;
    int result;
    try {
        result = ConvertDocFile(redirected, outputFolder, file, outputName, resultPath);
    } catch (...) {
        result = -1;
    }
    if (redirected) {
        // The page is closed; standard output is where it was before.
        std::fflush(stdout);
        if (kept >= 0) dup2(kept, STDOUT_FILENO);
        std::clearerr(stdout);
    }
    if (kept >= 0) close(kept);
    return result;
}
