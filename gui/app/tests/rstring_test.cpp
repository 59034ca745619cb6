#include "gui/app/rstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "platform/win32/code_pages.h"

using common::RString;

namespace {

std::u16string Units(int count, char16_t first = u'a')
{
    std::u16string text;
    for (int i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(first + i % 26));
    return text;
}

QString Q(const std::u16string& text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace

TEST(RString, WideInputIsCutAtExactlyTheLimit)
{
    struct Case {
        int units;
        int kept;
    };
    for (const Case& c : {Case{10239, 10239}, Case{10240, 10240}, Case{10241, 10240}, Case{20000, 10240}}) {
        const std::u16string text = Units(c.units);
        EXPECT_EQ(RString(text.c_str()).length(), c.kept) << c.units;
        EXPECT_EQ(RString(text.c_str(), c.units).length(), c.kept) << c.units;
        EXPECT_EQ(RString(text).length(), c.kept) << c.units;
        RString assigned;
        EXPECT_EQ(assigned.assign(text.c_str()).length(), c.kept) << c.units;
        EXPECT_EQ(assigned.assign(text.c_str(), c.units).length(), c.kept) << c.units;
        RString inserted(u"xy");
        EXPECT_EQ(inserted.insert(1, text.c_str()), c.kept + 2) << c.units;
        EXPECT_EQ(inserted.wstr()[c.kept + 1], u'y');
    }
    // Text that does not come in as wide input keeps every unit.
    const QString big = Q(Units(20000));
    RString fromQString(big);
    EXPECT_EQ(fromQString.length(), 20000);
    RString appended(u"z");
    appended.append(fromQString);
    EXPECT_EQ(appended.length(), 20001);
    EXPECT_EQ(RString(std::string(20000, 'q')).length(), 20000);
}

TEST(RString, LengthsOfWideInput)
{
    const char16_t withNul[] = {u'a', u'b', 0, u'c', u'd', u'e', 0};
    const RString five(withNul, 5);
    EXPECT_EQ(five.length(), 5);
    EXPECT_EQ(five.at(2), 0);
    EXPECT_EQ(five.at(4), u'd');
    EXPECT_EQ(RString(withNul, -1), QStringLiteral("ab"));
    EXPECT_TRUE(RString(withNul, -2).isEmpty());
    RString assigned(u"old");
    EXPECT_TRUE(assigned.assign(withNul, -1).isEmpty());
    EXPECT_TRUE(RString(static_cast<const char16_t*>(nullptr)).isEmpty());
    EXPECT_EQ(common::boundedWideLength(nullptr, 10), 0);
    EXPECT_EQ(common::boundedWideLength(u"abcdef", 4), 4);
    EXPECT_EQ(common::boundedWideLength(u"ab", 4), 2);
}

TEST(RString, NarrowInputIsLatin1)
{
    EXPECT_EQ(RString("caf\xE9"), QString(QChar(u'c')) + u'a' + u'f' + QChar(0xE9));
    EXPECT_EQ(RString("abcdef", 3), QStringLiteral("abc"));
    EXPECT_EQ(RString("abcdef", -1), QStringLiteral("abcdef"));
    EXPECT_TRUE(RString(static_cast<const char*>(nullptr)).isEmpty());
    EXPECT_TRUE(RString(static_cast<const char*>(nullptr), 4).isEmpty());
    EXPECT_EQ(RString(std::string("\xFF", 1)).at(0), 0xFF);
    EXPECT_EQ(RString(u'x'), QStringLiteral("x"));
}

TEST(RString, BufferCycle)
{
    RString text(u"abcdef");
    char16_t* buffer = text.getBuffer(3);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(text, QStringLiteral("abcdef"));  // the buffer is apart from the text
    text.releaseBuffer();
    EXPECT_EQ(text, QStringLiteral("abc"));
    EXPECT_EQ(text.bufferCapacity(), 0);
    text.releaseBuffer(2);  // no buffer: nothing happens
    EXPECT_EQ(text, QStringLiteral("abc"));

    ASSERT_TRUE(text.reserveBuffer(0));
    EXPECT_EQ(text.bufferCapacity(), 32);
    ASSERT_TRUE(text.reserveBuffer(16));  // large enough: stays
    EXPECT_EQ(text.bufferCapacity(), 32);
    ASSERT_TRUE(text.reserveBuffer(64));
    EXPECT_EQ(text.bufferCapacity(), 64);
    text.freeBuffer();
    EXPECT_EQ(text.bufferCapacity(), 0);

    // An engine call fills the buffer and reports the count it wrote.
    buffer = text.getBuffer(8);
    std::u16string(u"volume").copy(buffer, 6);
    text.releaseBuffer(6);
    EXPECT_EQ(text, QStringLiteral("volume"));
}

TEST(RString, ReleaseBufferNeverReadsPastTheBuffer)
{
    // A count larger than the buffer is cut to its capacity - 1.
    RString text(u"abc");
    char16_t* buffer = text.getBuffer(3);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(text.bufferCapacity(), 4);
    text.releaseBuffer(10240);
    EXPECT_EQ(text, QStringLiteral("abc"));

    // A buffer without a NUL written by the caller: the measure stops at the
    // unit kept for the terminator.
    buffer = text.getBuffer(4);
    for (int i = 0; i < text.bufferCapacity(); ++i) buffer[i] = u'x';
    text.releaseBuffer(-1);
    EXPECT_EQ(text, QStringLiteral("xxxx"));

    // A huge buffer still gives at most 10240 units.
    buffer = text.getBuffer(20000);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 20000; ++i) buffer[i] = u'y';
    buffer[20000] = 0;
    text.releaseBuffer(-1);
    EXPECT_EQ(text.length(), 10240);
}

TEST(RString, CopiesCarryTheTextOnly)
{
    RString source(u"text");
    ASSERT_NE(source.getBuffer(10), nullptr);
    RString copy(source);
    EXPECT_EQ(copy, QStringLiteral("text"));
    EXPECT_EQ(copy.bufferCapacity(), 0);
    RString target(u"other");
    ASSERT_TRUE(target.reserveBuffer(40));
    target = source;
    EXPECT_EQ(target, QStringLiteral("text"));
    EXPECT_EQ(target.bufferCapacity(), 40);
}

TEST(RString, SearchAndEdit)
{
    RString banana(u"banana");
    EXPECT_EQ(banana.find(RString(u"an")), 1);
    EXPECT_EQ(banana.find(RString(u"an"), 2), 3);
    EXPECT_EQ(banana.find(RString(u"x")), -1);
    EXPECT_EQ(banana.reverseFind(u'a'), 5);
    EXPECT_EQ(banana.reverseFind(u'z'), -1);
    EXPECT_EQ(banana.replace(RString(u"a"), RString(u"b")), 3);
    EXPECT_EQ(banana, QStringLiteral("bbnbnb"));

    RString text(u"abc");
    EXPECT_EQ(text.insert(-5, u'x'), 4);
    EXPECT_EQ(text.insert(1000, u'y'), 5);
    EXPECT_EQ(text, QStringLiteral("xabcy"));
    EXPECT_EQ(text.remove(1, 2), 3);
    EXPECT_EQ(text, QStringLiteral("xcy"));
    text.setAt(0, u'Q');
    EXPECT_EQ(text, QStringLiteral("Qcy"));
    text.makeLower();
    EXPECT_EQ(text, QStringLiteral("qcy"));
    text.append(0x10041).append(u'!');  // the code is taken as 16 bits
    EXPECT_EQ(text, QStringLiteral("qcyA!"));

    const RString word(u"recover");
    EXPECT_EQ(word.left(3), QStringLiteral("rec"));
    EXPECT_EQ(word.right(4), QStringLiteral("over"));
    EXPECT_EQ(word.left(-1), word);
    EXPECT_EQ(word.left(7), word);
    EXPECT_EQ(word.right(99), word);
}

TEST(RString, ConversionsOut)
{
    std::vector<char16_t> array{u'z'};
    RString(u"ab").toWideArray(array);
    EXPECT_EQ(array, (std::vector<char16_t>{u'a', u'b', 0}));
    EXPECT_EQ(RString(u"ab").toStdWString().size(), 2u);
    // The ANSI code page (1252 by default): the euro sign is 0x80.
    const char16_t euro[] = {u'1', 0x20AC, 0};
    EXPECT_EQ(RString(euro).toStdString(), std::string("1\x80"));
    ASSERT_TRUE(SetProcessCodePages(1251, 437));
    const char16_t zhe[] = {0x0416, 0};
    EXPECT_EQ(RString(zhe).toStdString(), std::string("\xC6"));
    ASSERT_TRUE(SetProcessCodePages(1252, 437));
}

class EngineStringInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        infos.reset(new CRDynInfos(0, 0));
        ASSERT_TRUE(infos->IsValid());
    }
    void TearDown() override { infos.reset(); }

    void Store(const void* bytes, uint32_t size) { ASSERT_TRUE(infos->SetInfo(kId, CBufRef(bytes, size), 0, 0)); }

    struct Releaser {
        void operator()(CRDynInfos* set) const { set->Release(); }
    };
    std::unique_ptr<CRDynInfos, Releaser> infos;
    static constexpr InfoId kId = MakeInfoId("TEST", 7);
};

TEST_F(EngineStringInfo, ReadsTextValues)
{
    QString out = QStringLiteral("previous");
    EXPECT_FALSE(common::readEngineStringInfo(nullptr, kId, out));
    EXPECT_FALSE(common::readEngineStringInfo(infos.get(), kId, out));
    EXPECT_EQ(out, QStringLiteral("previous"));
    EXPECT_EQ(common::engineStringInfoOr(infos.get(), kId, QStringLiteral("none")), QStringLiteral("none"));

    Store(nullptr, 0);
    EXPECT_TRUE(common::readEngineStringInfo(infos.get(), kId, out));
    EXPECT_TRUE(out.isEmpty());

    const char16_t abNuls[] = {u'a', u'b', 0, 0};
    Store(abNuls, sizeof abNuls);
    EXPECT_TRUE(common::readEngineStringInfo(infos.get(), kId, out));
    EXPECT_EQ(out, QStringLiteral("ab"));

    // An odd last byte is dropped.
    const unsigned char odd[] = {'x', 0, 'y', 0, 'z'};
    Store(odd, sizeof odd);
    EXPECT_TRUE(common::readEngineStringInfo(infos.get(), kId, out));
    EXPECT_EQ(out, QStringLiteral("xy"));

    // A value longer than the limit gives its first 10240 units.
    const std::u16string big = Units(12000);
    Store(big.data(), static_cast<uint32_t>(big.size() * 2));
    EXPECT_TRUE(common::readEngineStringInfo(infos.get(), kId, out));
    EXPECT_EQ(out.length(), 10240);
}

TEST_F(EngineStringInfo, WritesTextWithItsTerminator)
{
    EXPECT_FALSE(common::writeEngineStringInfo(nullptr, kId, QStringLiteral("ab")));
    ASSERT_TRUE(common::writeEngineStringInfo(infos.get(), kId, QString()));
    EXPECT_EQ(infos->GetInfoSize(kId), 2u);
    ASSERT_TRUE(common::writeEngineStringInfo(infos.get(), kId, QStringLiteral("ab")));
    EXPECT_EQ(infos->GetInfoSize(kId), 6u);
    QString back;
    EXPECT_TRUE(common::readEngineStringInfo(infos.get(), kId, back));
    EXPECT_EQ(back, QStringLiteral("ab"));
}

TEST(QStringFromWide, NullMeasuredAndCounted)
{
    EXPECT_TRUE(common::qStringFromWide(nullptr).isNull());
    EXPECT_EQ(common::qStringFromWide(u"abc"), QStringLiteral("abc"));
    const char16_t withNul[] = {u'a', 0, u'b'};
    EXPECT_EQ(common::qStringFromWide(withNul, 3).length(), 3);
    // No limit on measured text here.
    EXPECT_EQ(common::qStringFromWide(Units(20000).c_str()).length(), 20000);
}
