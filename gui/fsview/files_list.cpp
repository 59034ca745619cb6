/*
 * Converts file-name lists between text and bytes and moves them through an engine file. Writing
 * runs from openForWrite through writeLine, which encodes into a buffer, to finishWrite, which
 * alone reports whether all of it succeeded. A write failure is remembered in m_failed and turns
 * later lines into no-ops until close resets it. Reading takes the whole file in openForRead and
 * leaves the decoded text for text(), which must be used before close empties it.
 */
#include "gui/fsview/files_list.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

#include "engine/io/irio_sequential.h"
#include "engine/io/vfs.h"
#include "platform/win32/code_pages.h"

namespace file_system {

namespace {

// A threshold for flushing, not a limit: the line that crosses it is still buffered whole.
constexpr qsizetype kWriteChunk = 64 * 1024;
// The most one engine call moves: its count is 32-bit.
constexpr int64_t kMaxCall = int64_t(1) << 30;

QString ansiText(const char* bytes, qsizetype count)
{
    if (count <= 0) return QString();
    // The conversion call counts in int, so at most INT32_MAX / 2 bytes are converted.
    if (count > INT32_MAX / 2) count = INT32_MAX / 2;
    QString out(count, Qt::Uninitialized);
    const int n =
        MultiByteToWideChar(CP_ACP, 0, bytes, int(count), reinterpret_cast<char16_t*>(out.data()), int(out.size()));
    out.truncate(n < 0 ? 0 : n);
    return out;
}

// UTF-8 where it is valid, else the ANSI code page, line by line.
QString decodeEightBit(const char* bytes, qsizetype count)
{
    QString out;
    qsizetype at = 0;
    while (at < count) {
        const char* end = static_cast<const char*>(memchr(bytes + at, '\n', size_t(count - at)));
        // The line feed belongs to its line and so survives into the text; a last line without one
        // runs to the end of the bytes.
        const qsizetype stop = end != nullptr ? qsizetype(end - bytes) + 1 : count;
        // A new decoder for each line keeps hasError about this line alone, so one bad line does
        // not send the following ones through the ANSI code page.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString line = utf8.decode(QByteArrayView(bytes + at, stop - at));
        if (utf8.hasError()) line = ansiText(bytes + at, stop - at);
        out += line;
        at = stop;
    }
    return out;
}

// Whether BOM-less bytes look like UTF-16: most of the units of the first
// kilobytes have one zero byte, always on the same side.
int utf16Guess(const QByteArray& bytes)
{
    // Clearing the lowest bit drops an odd last byte, so that bytes[i + 1] below stays in range.
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
    if (n < 2) return 0;
    qsizetype evenZero = 0;
    qsizetype oddZero = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenZero += bytes[i] == '\0';
        oddZero += bytes[i + 1] == '\0';
    }
    const qsizetype units = n / 2;
    // More than half the units must have a zero on one side and fewer than an eighth on the other.
    // Four ASCII characters in UTF-16LE give oddZero 4 and evenZero 0: 8 > 4 and 0 < 4, so the
    // answer is 1.
    if (oddZero * 2 > units && evenZero * 8 < units) return 1;  // little endian: the high byte of ASCII is zero
    if (evenZero * 2 > units && oddZero * 8 < units) return 2;
    return 0;
}

}  // namespace

QString decodeFileNamesText(const QByteArray& bytes)
{
    // The length is passed in because two of the marks contain zero bytes, at which a string
    // length would stop.
    const auto starts = [&bytes](const char* bom, qsizetype length) {
        return bytes.size() >= length && std::equal(bom, bom + length, bytes.constData());
    };
    auto decodeWith = [&bytes](QStringConverter::Encoding encoding, qsizetype skip) {
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        return QString(decoder.decode(QByteArrayView(bytes).sliced(skip)));
    };
    if (starts("\xEF\xBB\xBF", 3)) return decodeWith(QStringConverter::Utf8, 3);
    // Must come before the UTF-16LE test: this mark begins with the same FF FE and would be taken
    // for the shorter one.
    if (starts("\xFF\xFE\x00\x00", 4)) return decodeWith(QStringConverter::Utf32LE, 4);
    if (starts("\x00\x00\xFE\xFF", 4)) return decodeWith(QStringConverter::Utf32BE, 4);
    if (starts("\xFF\xFE", 2)) return decodeWith(QStringConverter::Utf16LE, 2);
    if (starts("\xFE\xFF", 2)) return decodeWith(QStringConverter::Utf16BE, 2);
    switch (utf16Guess(bytes)) {
    case 1:
        return decodeWith(QStringConverter::Utf16LE, 0);
    case 2:
        return decodeWith(QStringConverter::Utf16BE, 0);
    default:
        return decodeEightBit(bytes.constData(), bytes.size());
    }
}

QByteArray encodeFileNamesText(const QString& text, int32_t encoding, bool withBom)
{
    QStringConverter::Encoding kind;
    switch (encoding) {
    case 0:
        kind = QStringConverter::Utf16LE;
        break;
    case 1:
        kind = QStringConverter::Utf16BE;
        break;
    case 2:
        kind = QStringConverter::Utf8;
        break;
    default:
        // The local 8-bit encoding, which is UTF-8 here; it has no mark.
        return text.toUtf8();
    }
    // The encoder is new on each call, so withBom puts a mark in front of every result. A caller
    // that joins pieces must ask for it only once, as writeLine does.
    QStringEncoder encoder(kind, withBom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return encoder.encode(text);
}

QChar fileNamesDirectiveDelimiter(const QString& text)
{
    static const QRegularExpression split(QStringLiteral("\\s*=\\s*"));
    const QStringList parts = text.trimmed().split(split, Qt::SkipEmptyParts);
    // Exactly two parts are needed: "PathDelim = \" yields the backslash, while "a = b = c" has
    // three parts and "pathdelim =" just one, and both give a null character.
    if (parts.size() != 2 || parts[0].compare(QLatin1String("pathdelim"), Qt::CaseInsensitive) != 0) return QChar();
    const QString value = parts[1].trimmed();
    if (value == QLatin1String("/") || value == QLatin1String("\\")) return value.at(0);
    return QChar();
}

CFileNamesStream::CFileNamesStream() = default;

CFileNamesStream::~CFileNamesStream() { close(); }

// Can be called at any time, also twice. Lines still in the buffer are discarded, not written, so
// a save has to end with finishWrite.
void CFileNamesStream::close()
{
    if (m_file != nullptr) {
        m_file->Release();
        m_file = nullptr;
    }
    m_buffer.clear();
    m_text.clear();
    m_failed = false;
}

bool CFileNamesStream::openForWrite(const VirtualPathPtr& path, int32_t encoding, bool writeBom)
{
    close();
    IRVfs* vfs = virtualPathVfs(path);
    if (vfs == nullptr) return false;
    const std::u16string name = QString(path->path()).toStdU16String();
    uint32_t error = 0;
    // Create: an existing, longer list is replaced, not overwritten in
    // part (its old tail would name files the new list does not).
    m_file = vfs->OpenFile(nullptr, name.c_str(), kVfsOpenWrite | kVfsOpenCreate, &error);
    if (m_file == nullptr) return false;
    m_encoding = encoding;
    // The mark is only noted here and goes out with the first line. Encodings outside 0 to 2 have
    // none.
    m_bomPending = writeBom && encoding >= 0 && encoding <= 2;
    return true;
}

void CFileNamesStream::writeLine(const QString& line)
{
    if (m_file == nullptr || m_failed) return;
    // Every line ends in CR LF, on every system.
    m_buffer += encodeFileNamesText(line + QStringLiteral("\r\n"), m_encoding, m_bomPending);
    m_bomPending = false;
    if (m_buffer.size() >= kWriteChunk) flushBuffer();
}

// Needs an open file, which both callers check. A write may take fewer bytes than asked, so the
// loop goes on from where it stopped; a count of 0 is the failure that ends it.
void CFileNamesStream::flushBuffer()
{
    qsizetype done = 0;
    while (done < m_buffer.size() && !m_failed) {
        const uint32_t ask = uint32_t(std::min<int64_t>(m_buffer.size() - done, kMaxCall));
        IoErrorTriple error;
        const uint32_t n = m_file->WriteNext(m_buffer.constData() + done, ask, &error);
        if (n == 0) m_failed = true;
        done += n;
    }
    m_buffer.clear();
}

bool CFileNamesStream::finishWrite()
{
    if (m_file == nullptr) return false;
    // Still pending when no line was written. Encoding an empty string yields the mark alone, so
    // even an empty list gets it.
    if (m_bomPending) {
        m_buffer += encodeFileNamesText(QString(), m_encoding, true);
        m_bomPending = false;
    }
    flushBuffer();
    if (!m_file->Flush()) m_failed = true;
    // Copied before close, which resets m_failed.
    const bool ok = !m_failed;
    close();
    return ok;
}

bool CFileNamesStream::openForRead(const VirtualPathPtr& path)
{
    close();
    IRVfs* vfs = virtualPathVfs(path);
    if (vfs == nullptr) return false;
    const std::u16string name = QString(path->path()).toStdU16String();
    uint32_t error = 0;
    m_file = vfs->OpenFile(nullptr, name.c_str(), kVfsOpenRead, &error);
    if (m_file == nullptr) return false;
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        IoErrorTriple failure;
        const uint32_t n = m_file->ReadNext(chunk, sizeof chunk, &failure);
        if (n == 0) break;
        bytes.append(chunk, n);
        if (n < sizeof chunk) break;
    }
    // Decoded in one go, because the encoding is judged from the start of the file and a character
    // may straddle two chunks.
    m_text = decodeFileNamesText(bytes);
    return true;
}

}  // namespace file_system
