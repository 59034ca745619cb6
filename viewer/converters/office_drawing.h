// Office drawing records: the picture store (blips written out as img1.jpg,
// img2.png, ...) and the drawing walk that finds which shape shows which
// picture. Shared by the PPT and XLS converters.
//
// Every walk bounds each record by the bytes left, recurses at most
// kMaxDrawingDepth containers deep and stops when a record makes no progress.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct DrawingCallbacks {
    void (*pictureName)(void* user, const std::string& name) = nullptr;
    void (*pictureReference)(void* user, int32_t index) = nullptr;
    void (*text)(void* user, const std::string& text) = nullptr;
    void (*slideStart)(void* user) = nullptr;
    void* user = nullptr;
};

constexpr int kMaxDrawingDepth = 64;
// Texts handed on from text-bytes records are cut to this many bytes.
constexpr size_t kMaxByteText = 1023;

struct RecordHeader {
    uint16_t version = 0;   // low 4 bits of the first word
    uint16_t instance = 0;  // high 12 bits
    uint16_t type = 0;
    uint32_t length = 0;
    bool IsContainer() const { return version == 0xF; }
};

// The record header: a word of version (low 4 bits) and instance, the
// record's type, the length of its body.
constexpr size_t kRecordVersionInstance = 0;
constexpr uint16_t kRecordVersionBits = 0xF;  // the version; the instance is the bits above
constexpr uint32_t kRecordInstanceShift = 4;
constexpr size_t kRecordType = 2;
constexpr size_t kRecordLength = 4;
constexpr size_t kRecordHeaderSize = 8;
// Reads the header at `data` (at least 8 bytes).
RecordHeader ReadRecordHeader(const unsigned char* data);

// The picture writer: one picture file in progress at a time, in `folder`.
// Process-wide, one conversion at a time.
void ResetPictureWriter(const std::string& folder);
// Closes a picture still in progress (its bytes stay as written).
void FinishPictureWriter();

// Names the picture of blip `header` whose data starts with `data`; how
// many bytes of UIDs and tag precede the picture data.
size_t ParseBlipHeader(const RecordHeader& header, const unsigned char* data, size_t length, std::string& name);
// Starts (when none is in progress) and writes a blip; the bytes consumed.
size_t WritePictureRecord(const RecordHeader& header, const unsigned char* data, size_t length,
                          const DrawingCallbacks& callbacks);
// Continues the picture in progress; the bytes written (0: none in progress).
size_t WritePictureBytes(const unsigned char* data, size_t available);

// Handles a text atom: 0x0FA0 / 0x0FBA (UTF-16LE) and 0x0FA8 (bytes up to
// the first NUL, at most kMaxByteText, read in code page 1252); the text is
// handed on in UTF-8. False for other types.
bool HandleTextAtom(uint16_t type, const unsigned char* body, size_t length, const DrawingCallbacks& callbacks);

void WalkDrawing(const unsigned char* data, size_t length, const DrawingCallbacks& callbacks);
void WalkDrawingGroup(const unsigned char* data, size_t length, const DrawingCallbacks& callbacks);
void WalkBlipStore(const unsigned char* data, size_t length, const DrawingCallbacks& callbacks);
