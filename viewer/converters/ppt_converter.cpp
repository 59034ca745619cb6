/*
 * Walks the records of a PowerPoint document stream and writes the slides' texts and pictures to
 * an HTML page. WritePptHtml opens the page, loads the streams, lets ReadPptDocument fill a
 * PptDocument and then prints it. During the walk, callbacks add slides and their contents, while
 * PptReaderState tells which slide is current. Slides hold only picture indexes; the names come
 * from the pictures stream, read after the document stream, and the two are joined when the page
 * is written.
 */
#include "viewer/converters/ppt_converter.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/gsf_file_input.h"
#include "viewer/converters/html_text.h"
#include "viewer/converters/office_drawing.h"

namespace {

// Where the walk stands. Containers set most of it, and the atoms that follow are read by it.
struct PptReaderState {
    bool slideList = false;
    // Set by the first 0x03EE container, which restarts the slide count.
    bool slideFlag = false;
    // Index into the document's slides; -1 while no slide is current.
    int64_t currentSlide = -1;
    // Declared length of the container entered last; it limits atoms that claim too much.
    uint32_t containerLength = 0;
    // Texts count only between a slide's atom in the list and the next container.
    bool textFlag = false;
};

// Null while no slide is current or the index is past the list; the callbacks then drop the text
// or picture. The pointer is good only until another slide is added, as the vector may move.
PptSlide* CurrentSlide(PptDocument& document, int64_t current)
{
    if (current < 0 || current >= static_cast<int64_t>(document.slides.size())) return nullptr;
    return &document.slides[static_cast<size_t>(current)];
}

struct PptCallbackContext {
    PptDocument* document;
    PptReaderState* state;
};

// The callbacks keep the address of `context`, so it must outlive them.
DrawingCallbacks MakeCallbacks(PptCallbackContext& context)
{
    DrawingCallbacks callbacks;
    callbacks.user = &context;
    callbacks.slideStart = [](void* user) { static_cast<PptCallbackContext*>(user)->document->slides.emplace_back(); };
    callbacks.text = [](void* user, const std::string& text) {
        auto* c = static_cast<PptCallbackContext*>(user);
        if (PptSlide* slide = CurrentSlide(*c->document, c->state->currentSlide)) slide->texts.push_back(text);
    };
    callbacks.pictureReference = [](void* user, int32_t index) {
        auto* c = static_cast<PptCallbackContext*>(user);
        if (PptSlide* slide = CurrentSlide(*c->document, c->state->currentSlide))
            slide->pictureIndexes.push_back(index);
    };
    callbacks.pictureName = [](void* user, const std::string& name) {
        static_cast<PptCallbackContext*>(user)->document->pictureNames.push_back(name);
    };
    return callbacks;
}

void HandlePptAtom(const RecordHeader& header, const unsigned char* body, size_t n, PptReaderState& state,
                   PptCallbackContext& context, const DrawingCallbacks& callbacks)
{
    // The slide is added first, then the index moves onto it: the first atom makes slides[0] and
    // takes the index from -1 to 0, so the texts that follow go there.
    if (header.type == 0x03F3 && state.slideList) {
        callbacks.slideStart(callbacks.user);
        ++state.currentSlide;
        state.textFlag = true;
        return;
    }
    (void)context;
    if (!state.textFlag) return;
    HandleTextAtom(header.type, body, n, callbacks);
}

void WalkRecords(const unsigned char* data, size_t length, PptDocument& document, PptReaderState& state)
{
    PptCallbackContext context{&document, &state};
    const DrawingCallbacks callbacks = MakeCallbacks(context);
    size_t p = 0;
    // The subtraction cannot wrap: a header is taken only if it fits, and every body is cut to
    // what is left, so p never passes length.
    while (length - p >= kRecordHeaderSize) {
        const RecordHeader header = ReadRecordHeader(data + p);
        p += kRecordHeaderSize;
        const size_t left = length - p;
        if (header.IsContainer()) {
            state.containerLength = header.length;
            state.textFlag = false;
            if (header.type == 0x0FF0 && header.instance == 0) {
                state.slideList = true;
                state.currentSlide = -1;
            } else if (header.type == 0x03F8 && state.slideList) {
                state.currentSlide = -1;
            } else if (header.type == 0x03EE) {
                // The first such container discards the index left by the slide list. The
                // containers then count 0, 1, 2 and so pair with the listed slides in order.
                if (!state.slideFlag) state.currentSlide = -1;
                ++state.currentSlide;
                state.slideFlag = true;
            } else if (header.type == 0x040C && state.slideFlag) {
                // The drawing's records are walked here, not again below.
                const size_t n = std::min<size_t>(header.length, left);
                WalkDrawing(data + p, n, callbacks);
                p += n;
            }
            // Other containers are entered: their records simply follow.
            continue;
        }
        // An atom longer than what is left is cut to its container, then
        // to what is left.
        uint64_t n = header.length;
        // The 8 bytes are the atom's own header: in a container of 108 bytes an atom is cut to
        // 100. Below 8 the subtraction would wrap, so this limit is not applied.
        if (n > left && state.containerLength >= 8) n = std::min<uint64_t>(n, state.containerLength - 8);
        n = std::min<uint64_t>(n, left);
        HandlePptAtom(header, data + p, static_cast<size_t>(n), state, context, callbacks);
        p += static_cast<size_t>(n);
    }
}

// Unlike the document walk, this stops at an empty record or one longer than the rest instead of
// cutting it. FinishPictureWriter runs in either case; ResetPictureWriter must have been called
// before with the folder.
void ExtractPicturesStream(const std::vector<unsigned char>& stream, const DrawingCallbacks& callbacks)
{
    size_t p = 0;
    while (stream.size() - p >= kRecordHeaderSize) {
        const RecordHeader header = ReadRecordHeader(stream.data() + p);
        p += kRecordHeaderSize;
        if (header.length == 0 || header.length > stream.size() - p) break;
        WritePictureRecord(header, stream.data() + p, header.length, callbacks);
        p += header.length;
    }
    FinishPictureWriter();
}

}  // namespace

int OpenPptStreams(IFile* file, PptDocument& document)
{
    OleStorage storage;
    if (!storage.Open(file)) return 1;
    if (!storage.ReadStream("PowerPoint Document", document.documentStream)) return 2;
    // A presentation without pictures is no error; the flag just keeps ReadPptDocument from the
    // pictures stream.
    document.hasPictures = storage.ReadStream("Pictures", document.picturesStream);
    return 0;
}

void WalkPptRecords(const unsigned char* data, size_t length, PptDocument& document)
{
    PptReaderState state;
    if (data) WalkRecords(data, length, document, state);
}

int ReadPptDocument(PptDocument& document, const std::string& folder)
{
    PptReaderState state;
    WalkRecords(document.documentStream.data(), document.documentStream.size(), document, state);
    if (document.hasPictures) {
        PptCallbackContext context{&document, &state};
        ResetPictureWriter(folder);
        ExtractPicturesStream(document.picturesStream, MakeCallbacks(context));
    }
    return 0;
}

int WritePptHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    const std::string folder = outputFolder ? std::string(outputFolder) : MakeConversionFolder("ppt");
    if (folder.empty()) return -1;
    // Set before the page is opened, so the caller has the path even when a later step fails.
    resultPath = folder + "/" + outputName;
    std::unique_ptr<FILE, int (*)(FILE*)> page(std::fopen(resultPath.c_str(), "w"), std::fclose);
    if (!page) return 1;
    std::fprintf(page.get(),
                 "<html>\n<head> <title>%s</title> <meta HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; "
                 "charset=UTF-8\"></head>\n<body>",
                 EscapeHtml(outputName).c_str());
    PptDocument document;
    const int opened = OpenPptStreams(file, document);
    if (opened != 0) return opened;
    ReadPptDocument(document, folder);
    int number = 1;
    for (const PptSlide& slide : document.slides) {
        std::fprintf(page.get(), "<b>Slide %d</b><br/>", number++);
        for (const std::string& text : slide.texts) std::fprintf(page.get(), "%s\n<br/>", EscapeHtml(text).c_str());
        for (int32_t index : slide.pictureIndexes) {
            // An index may have no name, for example when the pictures stream broke off early.
            // With two names, -1 and 2 are skipped.
            if (index < 0 || index >= static_cast<int64_t>(document.pictureNames.size())) continue;
            std::fprintf(page.get(), "<img src=\"%s\"><br/>",
                         EscapeHtml(document.pictureNames[static_cast<size_t>(index)]).c_str());
        }
    }
    std::fputs("</body>\n</html>", page.get());
    return 0;
}

// Turns any exception, such as one for lack of memory, into -1, so that none reaches the caller.
int RunPptConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    try {
        return WritePptHtml(file, outputName, outputFolder, resultPath);
    } catch (...) {
        return -1;
    }
}
