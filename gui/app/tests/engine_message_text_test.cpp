/*
 * Checks the texts behind engine message numbers by installing translators of its own.
 * engineMessageText translates at the moment of the call, while resourceTextW and resourceTextA
 * keep the text of a number's first request and go on returning the same pointer. Translators and
 * that cache belong to the whole process, so each test removes its translator, and the cache tests
 * depend on which request for a number comes first.
 */
#include "gui/app/engine_message_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/message_texts.h"

namespace {

// Marks every text with the context it was translated in.
class ContextMarkingTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        return QStringLiteral("[%1] %2").arg(QLatin1String(context), QLatin1String(source));
    }
    // installTranslator returns false for a translator that reports itself empty, and a
    // QTranslator with no loaded file does so.
    bool isEmpty() const override { return false; }
};

QString English(uint32_t number)
{
    EngineTextResult record;
    EnglishTextProvider(&record, 0, number);
    return QString::fromLatin1(static_cast<const char*>(record.text));
}

}  // namespace

TEST(EngineMessageText, WindowAndContexts)
{
    ContextMarkingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    struct Case {
        uint32_t number;
        QString text;
    };
    // Numbers 44800 to 54271 are translated in the context olib, where 49416 and 54271 read
    // Invalid resource. One step outside, 44799 and 54272 fall back to ogui.
    const Case cases[] = {
        {44799, QStringLiteral("[ogui] Unknown resource")},
        {44800, QStringLiteral("[olib] Invalid resource")},
        {44801, QStringLiteral("[olib] The operation completed successfully.")},
        {45349, QStringLiteral("[olib] Metafiles")},
        {49416, QStringLiteral("[olib] Invalid resource")},
        {54271, QStringLiteral("[olib] Invalid resource")},
        {54272, QStringLiteral("[ogui] Unknown resource")},
        {0, QStringLiteral("[ogui] Unknown resource")},
    };
    for (const Case& c : cases) EXPECT_EQ(engineMessageText(c.number), c.text) << c.number;
    QCoreApplication::removeTranslator(&translator);
    // Without a translation the English text shows.
    EXPECT_EQ(engineMessageText(44801), English(44801));
    EXPECT_EQ(engineMessageText(54272), QStringLiteral("Unknown resource"));
}

TEST(EngineMessageText, CachedPointersAreStableAcrossThreadsAndLanguages)
{
    // Numbers no other test asks for, so their first request happens here.
    const std::vector<uint32_t> numbers = {45350, 45351, 44802, 60000, 44800};
    constexpr int kThreads = 8;
    // Sized before the threads start, so each thread appends to its own vector and no lock is
    // needed.
    std::vector<std::vector<const void*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (uint32_t number : numbers) {
                    seen[t].push_back(resourceTextW(number));
                    seen[t].push_back(resourceTextA(number));
                }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The threads ask in the same order, so index i stands for the same request in each.
    for (size_t i = 0; i < seen[0].size(); ++i)
        for (int t = 1; t < kThreads; ++t) ASSERT_EQ(seen[t][i], seen[0][i]);
    // Five numbers in two forms give ten addresses; the 50 rounds must add none, and no two
    // numbers may share one.
    std::set<const void*> distinct(seen[0].begin(), seen[0].end());
    EXPECT_EQ(distinct.size(), numbers.size() * 2);

    // A later change of language does not touch what is cached.
    ContextMarkingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    const char16_t* wide = resourceTextW(45350);
    EXPECT_EQ(QString::fromUtf16(wide), English(45350));
    EXPECT_EQ(std::string(resourceTextA(60000)), "Unknown resource");
    EXPECT_EQ(QString::fromUtf16(resourceTextW(44800)), QStringLiteral("Invalid resource"));
    QCoreApplication::removeTranslator(&translator);
}

TEST(EngineMessageText, NarrowTextIsInTheAnsiCodePage)
{
    // A translation with a character outside ASCII: 1252 has "é" as 0xE9.
    class Accented : public QTranslator {
    public:
        QString translate(const char*, const char*, const char* = nullptr, int = -1) const override
        {
            return QStringLiteral("R\u00e9sultat");
        }
        bool isEmpty() const override { return false; }
    } translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // 44803 is first asked for here, with the translator installed, so the accented text is what
    // gets cached.
    EXPECT_EQ(std::string(resourceTextA(44803)), "R\xE9sultat");
    EXPECT_EQ(QString::fromUtf16(resourceTextW(44803)), QStringLiteral("R\u00e9sultat"));
    QCoreApplication::removeTranslator(&translator);
}
