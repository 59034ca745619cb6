/*
 * Moves text between QString and the raw UTF-16 that engine calls use. RString's wide pointers are
 * measured or cut by LimitedLength and copied by FromUnits, so constructors, assign and insert
 * share one rule for null, length and limit. An engine call that fills a caller's buffer is served
 * in two steps: getBuffer lends a copy of the text, releaseBuffer turns what was written into the
 * new text, and in between the text itself is unchanged. The free functions at the end read and
 * write info values, whose sizes count bytes, not units.
 */
#include "gui/app/rstring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/text_conversion.h"

namespace common {

namespace {

// Copies exactly count units, embedded NULs included, so the source may be freed or overwritten
// afterwards; releaseBuffer depends on this.
QString FromUnits(const char16_t* text, int count)
{
    if (text == nullptr || count <= 0) return QString();
    return QString(reinterpret_cast<const QChar*>(text), count);
}

// The limited wide-input rule: -1 measures (limit 10240), a length is cut to
// 10240, anything negative gives nothing.
int LimitedLength(const char16_t* text, int length)
{
    if (text == nullptr) return 0;
    if (length == -1) return boundedWideLength(text, kWideInputLimit);
    if (length < 0) return 0;
    return std::min(length, kWideInputLimit);
}

}  // namespace

int boundedWideLength(const char16_t* text, int maximum)
{
    if (text == nullptr) return 0;
    int n = 0;
    while (n < maximum && text[n] != 0) ++n;
    return n;
}

RString::RString(const QString& text) : QString(text) {}
RString::RString(const RString& other) : QString(other) {}
RString::RString(const char* text) : QString(text == nullptr ? QString() : QString::fromLatin1(text)) {}
RString::RString(QLatin1String text) : QString(text) {}

RString::RString(const char* text, int length)
{
    if (text == nullptr) return;
    // Here any negative length measures up to the NUL, while the wide constructor measures for -1
    // only.
    QString::operator=(QString::fromLatin1(text, length < 0 ? static_cast<qsizetype>(std::strlen(text)) : length));
}

RString::RString(const char16_t* text, int length) : QString(FromUnits(text, LimitedLength(text, length))) {}
RString::RString(char16_t character) : QString(QChar(character)) {}
RString::RString(const std::string& text)
    : QString(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())))
{
}
// The size is cut while it is still a size_t, so the cast to int cannot overflow.
RString::RString(const std::u16string& text)
    : QString(FromUnits(text.data(), static_cast<int>(std::min<size_t>(text.size(), kWideInputLimit))))
{
}

RString::~RString() { freeBuffer(); }

// Replaces the text only. A write buffer this object already holds stays, and a later
// releaseBuffer would overwrite the newly assigned text with that buffer's units.
RString& RString::operator=(const RString& other)
{
    QString::operator=(other);
    return *this;
}

RString& RString::operator=(const QString& other)
{
    QString::operator=(other);
    return *this;
}

RString& RString::assign(const RString& other) { return *this = other; }

RString& RString::assign(const char16_t* text)
{
    QString::operator=(FromUnits(text, LimitedLength(text, -1)));
    return *this;
}

RString& RString::assign(char16_t character)
{
    QString::operator=(QString(QChar(character)));
    return *this;
}

RString& RString::assign(const char16_t* text, int length)
{
    // Negative lengths are caught here because LimitedLength would take -1 as a request to
    // measure.
    QString::operator=(length < 0 ? QString() : FromUnits(text, LimitedLength(text, length)));
    return *this;
}

RString& RString::append(const RString& other)
{
    QString::append(other);
    return *this;
}

// The cast keeps the low 16 bits: 65 appends "A", not the digits, and 0x10041 appends "A" as well.
RString& RString::append(int code)
{
    QString::append(QChar(static_cast<char16_t>(code)));
    return *this;
}

RString& RString::append(char16_t character)
{
    QString::append(QChar(character));
    return *this;
}

bool RString::reserveBuffer(int n)
{
    if (n < 1) n = 32;
    // Growing frees the old block before allocating, so a pointer obtained earlier from getBuffer
    // becomes invalid. If the allocation fails, the object is left without a buffer and with
    // capacity 0. A buffer that is already large enough is kept, old contents included.
    if (m_capacity < n) {
        freeBuffer();
        m_buffer = static_cast<char16_t*>(std::malloc(static_cast<size_t>(n) * sizeof(char16_t)));
        if (m_buffer == nullptr) return false;
        m_capacity = n;
        m_buffer[n - 1] = 0;
    }
    return m_buffer != nullptr;
}

char16_t* RString::getBuffer(int n)
{
    if (n < 0) n = 0;
    // INT32_MAX is refused first because n + 1, the room for the NUL, would overflow.
    if (n == INT32_MAX || !reserveBuffer(n + 1)) return nullptr;
    // For the text "hello" and n = 3, four units are reserved, "hel" is copied and the NUL goes to
    // index 3. With n = 20 all five units are copied and the NUL goes to index 5.
    const int count = std::min(length(), n);
    std::memcpy(m_buffer, utf16(), static_cast<size_t>(count) * sizeof(char16_t));
    m_buffer[count] = 0;
    return m_buffer;
}

void RString::releaseBuffer(int n)
{
    if (m_buffer == nullptr) return;
    // The last unit of the buffer is kept for the NUL: no count may reach it.
    const int limit = std::min(kWideInputLimit, m_capacity - 1);
    // Only -1 measures; another negative count is clamped to 0 and gives an empty text. With a
    // capacity of 4 the limit is 3, so a count of 10 takes three units.
    if (n == -1) n = boundedWideLength(m_buffer, limit);
    n = std::clamp(n, 0, limit);
    QString::operator=(FromUnits(m_buffer, n));
    freeBuffer();
}

// Also resets the capacity, without which reserveBuffer would believe a freed block is still large
// enough. Calling it with no buffer is harmless, since free accepts null.
void RString::freeBuffer()
{
    std::free(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
}

void RString::toWideArray(std::vector<char16_t>& out) const
{
    out.resize(static_cast<size_t>(length()) + 1);
    std::memcpy(out.data(), utf16(), static_cast<size_t>(length()) * sizeof(char16_t));
    out[static_cast<size_t>(length())] = 0;
}

std::u16string RString::toStdWString() const { return std::u16string(wstr(), static_cast<size_t>(length())); }

std::string RString::toStdString() const
{
    if (isEmpty()) return std::string();
    // Two passes: the first has no output and yields the byte count, the second fills a string of
    // that size. A count of 0 or less from either pass gives an empty string.
    const int32_t needed = WideToNarrow(wstr(), length(), nullptr, 0, kCodePageAnsi);
    if (needed <= 0) return std::string();
    std::string out(static_cast<size_t>(needed), '\0');
    const int32_t written = WideToNarrow(wstr(), length(), out.data(), needed, kCodePageAnsi);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

int RString::find(const RString& needle, int start) const
{
    return static_cast<int>(indexOf(needle, start, Qt::CaseSensitive));
}

int RString::reverseFind(char16_t character) const
{
    return static_cast<int>(lastIndexOf(QChar(character), -1, Qt::CaseSensitive));
}

int RString::replace(const RString& before, const RString& after)
{
    const int count = static_cast<int>(QString::count(before, Qt::CaseSensitive));
    QString::replace(before, after, Qt::CaseSensitive);
    return count;
}

void RString::setAt(int index, char16_t character) { (*this)[index] = QChar(character); }

// The position is clamped because QString pads with spaces when inserting past the end: in a text
// of 5 units, 99 becomes 5 and -3 becomes 0. The new length is returned.
int RString::insert(int position, char16_t character)
{
    QString::insert(std::clamp(position, 0, length()), QChar(character));
    return length();
}

int RString::insert(int position, const char16_t* text)
{
    // The limit applies to the inserted piece alone; the resulting text may be longer than 10240
    // units.
    const RString limited(text);
    QString::insert(std::clamp(position, 0, length()), limited);
    return length();
}

int RString::remove(int position, int count)
{
    QString::remove(position, count);
    return length();
}

// A negative n returns the whole text, not an empty one; right follows the same rule.
RString RString::left(int n) const
{
    if (n < 0 || n >= length()) return *this;
    return RString(QString::left(n));
}

RString RString::right(int n) const
{
    if (n < 0 || n >= length()) return *this;
    return RString(QString::right(n));
}

void RString::makeLower() { QString::operator=(toLower()); }

bool readEngineStringInfo(IRInfos* infos, InfoId id, QString& out)
{
    if (infos == nullptr) return false;
    const uint32_t size = infos->GetInfoSize(id);
    if (size == kInfoSizeAbsent) return false;
    // From here on the output is already cleared, so a failed allocation or a failed GetInfo
    // returns false with an empty text, not with the caller's old value.
    out.clear();
    // A present value too short for one unit counts as an empty text, not as a failure.
    if (size < 2) return true;
    const uint32_t units = size / 2;
    // One unit more than the value needs: an odd last byte lands there and
    // is dropped with it.
    std::vector<char16_t> buffer;
    try {
        buffer.assign(static_cast<size_t>(units) + 1, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!infos->GetInfo(id, CBufRef(buffer.data(), size))) return false;
    // Only whole units are searched for trailing NULs: a size of 7 bytes gives 3 units, and the
    // fourth, holding the odd byte, is never looked at. NULs between other units are kept.
    uint32_t length = units;
    while (length > 0 && buffer[length - 1] == 0) --length;
    out = RString(buffer.data(), static_cast<int>(std::min<uint32_t>(length, kWideInputLimit)));
    return true;
}

// The fallback replaces a value that could not be read; one that is present but empty is returned
// as empty.
QString engineStringInfoOr(IRInfos* infos, InfoId id, const QString& fallback)
{
    QString value;
    return readEngineStringInfo(infos, id, value) ? value : fallback;
}

bool writeEngineStringInfo(IRInfosRW* infos, InfoId id, const QString& text)
{
    if (infos == nullptr) return false;
    static const char16_t kEmpty = 0;
    if (text.isEmpty()) return infos->SetInfo(id, CBufRef(&kEmpty, 2), 0, 0);
    // The size is in bytes and includes the NUL: "abc" is written as (3 + 1) * 2 = 8 bytes.
    const uint32_t bytes = static_cast<uint32_t>((text.length() + 1) * 2);
    return infos->SetInfo(id, CBufRef(static_cast<const void*>(text.utf16()), bytes), 0, 0);
}

// Applies no 10240 limit, unlike RString, so with a negative length the text must end in a NUL.
QString qStringFromWide(const char16_t* text, int length)
{
    if (text == nullptr) return QString();
    if (length < 0) {
        length = 0;
        while (text[length] != 0) ++length;
    }
    return QString(reinterpret_cast<const QChar*>(text), length);
}

}  // namespace common
