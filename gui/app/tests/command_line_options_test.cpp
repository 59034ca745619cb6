/*
 * Tests the command line from parsing to its effect on the engine. One table drives parse and
 * compares the result code, the stored options, the offending argument and the stderr output;
 * further tests cover keywords, the usage text and the transfer into the engine configuration.
 * Options, trace flags and configuration are shared by the whole process, so the tests clear or
 * reset them around their runs.
 */
#include "gui/app/command_line_options.h"

#include <gtest/gtest.h>

#include <QRect>

#include <vector>

#include "engine/objects/engine_config.h"
#include "engine/runtime/trace_flags.h"

namespace {

// The options object is a singleton, so it is cleared before and after each test; otherwise values
// parsed by one test would show up in the next. Trace flags are zeroed afterwards for the same
// reason.
class CommandLineOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { options().clearForTest(); }
    void TearDown() override
    {
        options().clearForTest();
        SetTraceFlags(0);
    }
    static CCommandLineOptions& options() { return CCommandLineOptions::instance(); }
};

// The fields the options write, at their built-in values.
void resetConfiguration(CRConfig* config)
{
    config->enableReset = 0;
    config->win9xIos = 1;
    config->win9xI13 = 1;
    config->disableScsi = 0;
    config->disableIdeExt = 0;
    config->enumAllLogDrives = 0;
    config->flushSwitch = 0;
}

// Puts a program path in front, as in a real argument list. The first table case, with nothing
// after it, expects result 0, so parse must not read that path as an option.
QStringList argumentsOf(const std::vector<const char*>& arguments)
{
    QStringList list{QStringLiteral("/opt/quillmend/quillmend")};
    for (const char* argument : arguments) list.append(QString::fromUtf8(argument));
    return list;
}

// Result 0 means all arguments were accepted, 1 that help was asked for, and 2 that an argument
// was refused. Parsing stops at help or at the first bad argument, but options stored before it
// remain: "-debug help -safe" stores ids 1 and 2 and never reaches "-safe".
TEST_F(CommandLineOptionsTest, ParseTable)
{
    struct Case {
        std::vector<const char*> arguments;
        int result;
        std::vector<std::pair<int, QVariant>> stored;  // every stored option
        const char* offending;                         // null: none
    };
    // Cases worth knowing before changing the parser: the leading dash is optional, but "--debug"
    // and "-HELP" are refused. Memory is stored in bytes, so 4000 becomes 4194304000, which needs
    // 64 bits; 0 and -5 are accepted but store nothing, as does an empty log name. A size of
    // 100x50 is raised to 300x200. A repeated option keeps its last value. A missing or bad value
    // is blamed on its option, a stray word on itself.
    const Case cases[] = {
        {{}, 0, {}, nullptr},
        {{"-debug", "safe", "-reset", "-no_ios", "no_int13", "-no_scsi_ext", "-no_ide_ext", "-all_drives", "-flush"},
         0,
         {{2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true}, {8, true}, {9, true}, {10, true}},
         nullptr},
        {{"-debug", "help", "-safe"}, 1, {{1, QString()}, {2, true}}, nullptr},
        {{"-mem", "0"}, 0, {}, nullptr},
        {{"-mem", "-5"}, 0, {}, nullptr},
        {{"-mem", " +12 "}, 0, {{11, QVariant::fromValue<qint64>(12LL * 1048576)}}, nullptr},
        {{"-mem", "4000"}, 0, {{11, QVariant::fromValue<qint64>(4000LL * 1048576)}}, nullptr},
        {{"-debug", "-mem", "lots"}, 2, {{2, true}}, "-mem"},
        {{"-mem"}, 2, {}, "-mem"},
        {{"-mem", "3000000000"}, 2, {}, "-mem"},
        {{"-size", "100x50"}, 0, {{13, QRect(0, 0, 300, 200)}}, nullptr},
        {{"-size", "1024X768"}, 0, {{13, QRect(0, 0, 1024, 768)}}, nullptr},
        {{"-size", "800*600"}, 2, {}, "-size"},
        {{"-size", "800x"}, 2, {}, "-size"},
        {{"-size", "99999999999x600"}, 2, {}, "-size"},
        {{"-log"}, 2, {}, "-log"},
        {{"-log", "", "-debug"}, 0, {{2, true}}, nullptr},
        {{"-log", "/tmp/run.log"}, 0, {{12, QStringLiteral("/tmp/run.log")}}, nullptr},
        {{"-HELP"}, 2, {}, "-HELP"},
        {{"--debug"}, 2, {}, "--debug"},
        {{"-debug", "extra", "-safe"}, 2, {{2, true}}, "extra"},
        {{"-log", "a.log", "-log", "b.log"}, 0, {{12, QStringLiteral("b.log")}}, nullptr},
    };
    for (const Case& c : cases) {
        // Without this, options stored by the previous case would fail the checks for absent ids
        // below.
        options().clearForTest();
        const QStringList arguments = argumentsOf(c.arguments);
        testing::internal::CaptureStderr();
        const int result = options().parse(arguments);
        const std::string errors = testing::internal::GetCapturedStderr();
        const QString what = arguments.join(QLatin1Char(' '));
        EXPECT_EQ(result, c.result) << what.toStdString();
        // The range takes in 0 and 14, which lie just outside the option ids 1 to 13, to show that
        // nothing is stored there.
        for (int id = 0; id <= 14; ++id) {
            // An invalid QVariant stands for an option that is not stored. The help case still
            // counts as stored, because a QVariant holding a null QString is valid.
            QVariant expected;
            for (const auto& [storedId, value] : c.stored) {
                if (storedId == id) expected = value;
            }
            EXPECT_EQ(options().has(id), expected.isValid()) << what.toStdString() << " id " << id;
            EXPECT_EQ(options().value(id), expected) << what.toStdString() << " id " << id;
        }
        if (c.offending != nullptr) {
            EXPECT_EQ(options().offendingArgument(), QString::fromUtf8(c.offending)) << what.toStdString();
            EXPECT_EQ(errors, std::string("Bad argument: ") + c.offending + "\n") << what.toStdString();
            EXPECT_EQ(options().invalidArgumentText(),
                      QStringLiteral("Invalid command line argument \"%1\". Please run program with \"-help\" key "
                                     "for help.\n")
                          .arg(QString::fromUtf8(c.offending)));
        } else {
            EXPECT_TRUE(options().offendingArgument().isEmpty()) << what.toStdString();
            EXPECT_EQ(errors, "") << what.toStdString();
        }
    }
}

TEST_F(CommandLineOptionsTest, KeywordsAndUsage)
{
    EXPECT_EQ(CCommandLineOptions::keyword(0), QString());
    EXPECT_EQ(CCommandLineOptions::keyword(14), QString());
    EXPECT_EQ(CCommandLineOptions::keyword(7), QStringLiteral("no_scsi_ext"));
    int id = 0;
    EXPECT_TRUE(CCommandLineOptions::idOfKeyword(QStringLiteral("-all_drives"), id));
    EXPECT_EQ(id, 9);
    // Near misses: a keyword must match in full, so a missing last letter or a trailing space is
    // refused.
    EXPECT_FALSE(CCommandLineOptions::idOfKeyword(QStringLiteral("-all_drive"), id));
    EXPECT_FALSE(CCommandLineOptions::idOfKeyword(QStringLiteral("debug "), id));

    const QString usage = CCommandLineOptions::usageText();
    const QStringList lines = usage.split(QLatin1Char('\n'));
    // Four heading lines, 13 option rows and the empty piece after the final newline make 18; the
    // assertion stops the test before a shorter list is indexed.
    ASSERT_GE(lines.size(), 5 + 13);
    EXPECT_EQ(lines[0], QStringLiteral("Usage:"));
    EXPECT_EQ(lines[1], QStringLiteral(" gui_test [<options>]"));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], QStringLiteral("Available options:"));
    const QStringList rows = lines.mid(4, 13);
    const char* const expected[] = {
        "    -help\t\t - Print this message",
        "    -debug\t\t - Enable debug mode",
        "    -safe\t\t - Enable safe mode",
        "    -reset\t\t - Reset an HDD controller every time the program reads a bad sector",
        "    -no_ios\t\t - Turn off the protected-mode I/O system",
        "    -no_int13\t\t - Turn off the disc access through Int13",
        "    -no_scsi_ext\t\t - Turn off extended information inquiry for SCSI",
        "    -no_ide_ext\t\t - Turn off extended information inquiry for IDE",
        "    -all_drives\t\t - Show all logical disks in the system",
        "    -flush\t\t - Flush the log file after each write to log operation",
        "    -mem <size in MB>\t - Set memory usage limit in MB",
        "    -log <filename>\t - Write a log to a specified file",
        "    -size <width>X<height>\t - Set main window width and height in pixels, like 800x600",
    };
    for (int i = 0; i < 13; ++i) EXPECT_EQ(rows[i], QString::fromLatin1(expected[i])) << i;
    // Index 17 follows the last row (4 + 13), so this requires the text to end with exactly one
    // newline and nothing more.
    EXPECT_EQ(lines.mid(17), QStringList{QString()});
}

// Applies two separate command lines to the engine. The first shows that debug alone sets trace
// flags and leaves the checked configuration fields alone, even with memory, size and log options
// present; the second turns on the remaining switches.
TEST_F(CommandLineOptionsTest, ApplyToEngine)
{
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    resetConfiguration(config);
    SetTraceFlags(0);

    // Only the debug flag: bit 0 and with it bit 2; nothing else changes.
    ASSERT_EQ(options().parse(argumentsOf({"-debug", "-mem", "8", "-size", "800x600", "-log", "x.log"})), 0);
    options().applyToEngine(config);
    EXPECT_EQ(GetTraceFlags(), 0x05);
    EXPECT_EQ(config->enableReset.load(), 0u);
    EXPECT_EQ(config->win9xIos.load(), 1u);
    EXPECT_EQ(config->flushSwitch.load(), 0u);

    options().clearForTest();
    // Flags are zeroed again so that the 0x02 expected below comes from the safe option alone,
    // without the 0x05 left by the first half.
    SetTraceFlags(0);
    ASSERT_EQ(options().parse(argumentsOf(
                  {"-safe", "-reset", "-no_ios", "-no_int13", "-no_scsi_ext", "-no_ide_ext", "-all_drives", "-flush"})),
              0);
    options().applyToEngine(config);
    EXPECT_EQ(GetTraceFlags(), 0x02);
    EXPECT_EQ(config->enableReset.load(), 1u);
    // The two "no" options for I/O and Int13 clear fields that start at 1, whereas the other
    // switches set fields that start at 0.
    EXPECT_EQ(config->win9xIos.load(), 0u);
    EXPECT_EQ(config->win9xI13.load(), 0u);
    EXPECT_EQ(config->disableScsi.load(), 1u);
    EXPECT_EQ(config->disableIdeExt.load(), 1u);
    EXPECT_EQ(config->enumAllLogDrives.load(), 1u);
    EXPECT_EQ(config->flushSwitch.load(), 1u);

    // The configuration belongs to the engine and outlives the test, so the built-in values are
    // put back.
    resetConfiguration(config);
}

}  // namespace
