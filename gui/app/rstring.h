// common::RString: the user interface's string where text crosses to or from
// the engine's UTF-16 interfaces. A QString with one UTF-16 write buffer
// beside it, for engine calls that fill a caller's buffer.
//
// Wide input (construction, assign, insert, releaseBuffer) is cut at
// kWideInputLimit (10240) UTF-16 units; text from a QString, narrow text and
// append are not limited. Narrow input is Latin-1. Copying or assigning an
// RString carries the text only, never the buffer.
#pragma once

#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/objects/infos.h"

namespace common {

constexpr int kWideInputLimit = 10240;

// Units before the first NUL, at most `maximum`; 0 for null.
int boundedWideLength(const char16_t* text, int maximum);

class RString : public QString {
public:
    RString() = default;
    RString(const QString& text);  // NOLINT: a QString is an RString's text
    RString(const RString& other);
    RString(const char* text);
    RString(QLatin1String text);
    RString(const char* text, int length);
    // -1 measures up to the NUL; any length takes at most 10240 units, NULs
    // included; a length below -1 gives an empty text.
    RString(const char16_t* text, int length = -1);
    explicit RString(char16_t character);
    RString(const std::string& text);
    RString(const std::u16string& text);
    virtual ~RString();

    RString& operator=(const RString& other);
    RString& operator=(const QString& other);

    RString& assign(const RString& other);
    RString& assign(const char16_t* text);
    RString& assign(char16_t character);
    // Unlike the constructor, a negative length (-1 too) gives an empty text.
    RString& assign(const char16_t* text, int length);

    RString& append(const RString& other);
    RString& append(int code);  // taken as a 16-bit code
    RString& append(char16_t character);

    // The write buffer. reserveBuffer: n < 1 means 32; a smaller buffer is
    // replaced (contents lost) by one of n units whose last unit is 0.
    bool reserveBuffer(int n);
    // A buffer of n + 1 units holding the first min(length, n) units of the
    // text and a NUL; null when none could be allocated.
    char16_t* getBuffer(int n);
    // Makes the first n units of the buffer the text (-1: up to its NUL) and
    // frees it. n is cut to 10240 and to the buffer's capacity - 1, so a
    // count larger than the buffer never reads past it.
    void releaseBuffer(int n = -1);
    void freeBuffer();
    int bufferCapacity() const { return m_capacity; }

    int length() const { return static_cast<int>(QString::length()); }
    // The text's own NUL-terminated UTF-16 data.
    const char16_t* wstr() const { return reinterpret_cast<const char16_t*>(utf16()); }
    char16_t at(int index) const { return QString::at(index).unicode(); }
    void toWideArray(std::vector<char16_t>& out) const;
    std::u16string toStdWString() const;
    // In the ANSI code page.
    std::string toStdString() const;

    int find(const RString& needle, int start = 0) const;
    int reverseFind(char16_t character) const;
    // Replaces every occurrence; answers their count.
    int replace(const RString& before, const RString& after);
    void setAt(int index, char16_t character);
    int insert(int position, char16_t character);
    int insert(int position, const char16_t* text);
    int remove(int position, int count);
    RString left(int n) const;
    RString right(int n) const;
    void makeLower();

private:
    char16_t* m_buffer = nullptr;
    int32_t m_capacity = 0;
};

// The text value of an info id: false for a null set or an absent value
// (the output untouched); trailing NULs dropped, at most 10240 units.
bool readEngineStringInfo(IRInfos* infos, InfoId id, QString& out);
QString engineStringInfoOr(IRInfos* infos, InfoId id, const QString& fallback);
// Writes the text with its NUL (an empty text as one NUL unit).
bool writeEngineStringInfo(IRInfosRW* infos, InfoId id, const QString& text);
// Null pointer: a null QString; negative length: measured to the NUL.
QString qStringFromWide(const char16_t* text, int length = -1);

}  // namespace common
