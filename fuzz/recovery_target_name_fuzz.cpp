// Found names (NULs and the broken-name bit included), typed answers and
// replacement characters through the recovery's target-name rules and the
// naming record: the target path must stay inside the output folder, and no
// component below it may be empty, "." or "..".
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gui/recovery/target_naming.h"
#include "gui/vfs/tests/memory_provider.h"

namespace {

// Reads UTF-16 units up to a 0xFFFF unit or the end.
QString takeText(const uint8_t*& data, size_t& size)
{
    QString text;
    while (size >= 2) {
        const char16_t unit = static_cast<char16_t>(data[0] | (data[1] << 8));
        data += 2;
        size -= 2;
        if (unit == 0xFFFF) break;
        text.append(QChar(unit));
    }
    return text;
}

QString nameFor(const QString& raw, uint8_t how, char16_t replacement, const QString& answer)
{
    const bool broken = (how & 1) != 0;
    if (!broken) return recovery::fixTargetName(raw);
    if ((how & 2) != 0) return recovery::replaceUndecodable(recovery::plainFoundName(raw, true), replacement);
    return recovery::fixTargetName(answer);
}

void check(const recovery::CTargetNaming& naming)
{
    if (!naming.isUnderOutputFolder()) abort();
    const QString& path = naming.fullPath();
    const QString& root = naming.outputFolder();
    if (!path.startsWith(root)) abort();
    const QStringList parts = path.mid(root.size()).split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const char16_t replacement = static_cast<char16_t>(data[1] | (data[2] << 8));
    data += 3;
    size -= 3;
    static ProviderPtr provider = [] {
        ProviderPtr p = adoptSmart<vfs::CFileDataProvider>(new vfs_test::CMemoryProvider);
        p->setCurrentPath(QStringLiteral("/out/target"), true);
        return p;
    }();
    recovery::CTargetNaming naming((flags & 0x80) != 0);
    naming.setTarget(provider);
    const QString answer = takeText(data, size);
    uint8_t how = flags;
    int depth = 0;
    while (size >= 2 && depth < 16) {
        const QString raw = takeText(data, size);
        const QString name = nameFor(raw, how, replacement, answer);
        if ((how & 4) != 0) {
            naming.pushFolder(name);
            ++depth;
            naming.startFile(QStringLiteral("f"));
        } else {
            naming.startFile(name);
        }
        check(naming);
        if ((how & 8) != 0 && naming.makeUniqueName(static_cast<uint64_t>(depth) * 977)) {
            naming.setName(naming.uniqueName());
            check(naming);
        }
        how = static_cast<uint8_t>((how >> 1) | (how << 7));
    }
    return 0;
}
