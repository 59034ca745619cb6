#include "gui/app/command_line_options.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRect>
#include <QRegularExpression>

#include <cstdio>
#include <iterator>

#include "engine/objects/engine_config.h"
#include "engine/runtime/trace_flags.h"

namespace {

struct OptionRow {
    int id;
    const char* keyword;
    const char* placeholder;  // null for options without a value argument
    const char* help;
};

// In id order, as the usage text lists them.
const OptionRow kOptions[] = {
    {1, "help", nullptr, QT_TRANSLATE_NOOP("CCommandLineOptions", "Print this message")},
    {2, "debug", nullptr, QT_TRANSLATE_NOOP("CCommandLineOptions", "Enable debug mode")},
    {3, "safe", nullptr, QT_TRANSLATE_NOOP("CCommandLineOptions", "Enable safe mode")},
    {4, "reset", nullptr,
     QT_TRANSLATE_NOOP("CCommandLineOptions", "Reset an HDD controller every time the program reads a bad sector")},
    {5, "no_ios", nullptr, QT_TRANSLATE_NOOP("CCommandLineOptions", "Turn off the protected-mode I/O system")},
    {6, "no_int13", nullptr, QT_TRANSLATE_NOOP("CCommandLineOptions", "Turn off the disc access through Int13")},
    {7, "no_scsi_ext", nullptr,
     QT_TRANSLATE_NOOP("CCommandLineOptions", "Turn off extended information inquiry for SCSI")},
    {8, "no_ide_ext", nullptr,
     QT_TRANSLATE_NOOP("CCommandLineOptions", "Turn off extended information inquiry for IDE")},
    {9, "all_drives", nullptr, QT_TRANSLATE_NOOP("CCommandLineOptions", "Show all logical disks in the system")},
    {10, "flush", nullptr,
     QT_TRANSLATE_NOOP("CCommandLineOptions", "Flush the log file after each write to log operation")},
    {11, "mem", QT_TRANSLATE_NOOP("CCommandLineOptions", "<size in MB>"),
     QT_TRANSLATE_NOOP("CCommandLineOptions", "Set memory usage limit in MB")},
    {12, "log", QT_TRANSLATE_NOOP("CCommandLineOptions", "<filename>"),
     QT_TRANSLATE_NOOP("CCommandLineOptions", "Write a log to a specified file")},
    {13, "size", QT_TRANSLATE_NOOP("CCommandLineOptions", "<width>X<height>"),
     QT_TRANSLATE_NOOP("CCommandLineOptions", "Set main window width and height in pixels, like 800x600")},
};

// The order in which idOfKeyword compares.
const int kMatchOrder[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1};

QString translated(const char* text) { return QCoreApplication::translate("CCommandLineOptions", text); }

}  // namespace

CCommandLineOptions& CCommandLineOptions::instance()
{
    static CCommandLineOptions options;
    return options;
}

QVariant CCommandLineOptions::value(int id) const
{
    const auto found = m_options.find(id);
    return found == m_options.end() ? QVariant() : found->second;
}

QString CCommandLineOptions::keyword(int id)
{
    if (id < 1 || id > static_cast<int>(std::size(kOptions))) return QString();
    return QString::fromLatin1(kOptions[id - 1].keyword);
}

bool CCommandLineOptions::idOfKeyword(const QString& argument, int& id)
{
    const QString name = argument.startsWith(QLatin1Char('-')) ? argument.mid(1) : argument;
    for (int candidate : kMatchOrder) {
        if (name == QLatin1String(kOptions[candidate - 1].keyword)) {
            id = candidate;
            return true;
        }
    }
    return false;
}

int CCommandLineOptions::parse(const QStringList& arguments)
{
    m_offending.clear();
    int result = 0;
    for (qsizetype index = 1; index < arguments.size() && result == 0; ++index) {
        const QString argument = arguments[index];
        int id = 0;
        if (!idOfKeyword(argument, id)) {
            result = 2;
        } else if (id == Help) {
            m_options[id] = QString();
            result = 1;
        } else if (id <= Flush) {
            m_options[id] = true;
        } else if (index + 1 >= arguments.size()) {
            result = 2;
        } else {
            const QString valueArgument = arguments[++index];
            if (id == Mem) {
                bool ok = false;
                const int megabytes = valueArgument.toInt(&ok, 10);
                if (!ok) {
                    result = 2;
                } else if (megabytes > 0) {
                    m_options[id] = static_cast<qint64>(megabytes) * 1048576;
                }
            } else if (id == Log) {
                if (!valueArgument.isEmpty()) m_options[id] = valueArgument;
            } else {
                static const QRegularExpression sizePattern(QStringLiteral("^([0-9]+)x([0-9]+)$"),
                                                            QRegularExpression::CaseInsensitiveOption);
                const QRegularExpressionMatch match = sizePattern.match(valueArgument);
                bool widthOk = false, heightOk = false;
                const int width = match.hasMatch() ? match.captured(1).toInt(&widthOk, 10) : 0;
                const int height = match.hasMatch() ? match.captured(2).toInt(&heightOk, 10) : 0;
                if (!widthOk || !heightOk) {
                    result = 2;
                } else {
                    m_options[id] = QRect(0, 0, width < 300 ? 300 : width, height < 200 ? 200 : height);
                }
            }
        }
        if (result == 2) {
            m_offending = argument;
            const QString message = translated("Bad argument: ") + argument + QLatin1Char('\n');
            std::fputs(message.toUtf8().constData(), stderr);
            std::fflush(stderr);
        }
    }
    return result;
}

void CCommandLineOptions::applyToEngine(CRConfig* config) const
{
    for (const auto& [id, value] : m_options) {
        switch (id) {
        case Debug:
            SetTraceFlags(static_cast<uint8_t>(GetTraceFlags() | 1u));
            break;
        case Safe:
            SetTraceFlags(static_cast<uint8_t>(GetTraceFlags() | 2u));
            break;
        default:
            break;
        }
        if (config == nullptr) continue;
        switch (id) {
        case Reset:
            config->enableReset = 1;
            break;
        case NoIos:
            config->win9xIos = 0;
            break;
        case NoInt13:
            config->win9xI13 = 0;
            break;
        case NoScsiExt:
            config->disableScsi = 1;
            break;
        case NoIdeExt:
            config->disableIdeExt = 1;
            break;
        case AllDrives:
            config->enumAllLogDrives = 1;
            break;
        case Flush:
            config->flushSwitch = 1;
            break;
        default:
            break;
        }
    }
}

QString CCommandLineOptions::invalidArgumentText() const
{
    return tr("Invalid command line argument \"%1\". Please run program with \"-help\" key for help.\n")
        .arg(m_offending);
}

QString CCommandLineOptions::usageText()
{
    const QStringList arguments = QCoreApplication::arguments();
    const QString program =
        arguments.isEmpty() ? QStringLiteral("application") : QFileInfo(arguments.first()).fileName();
    QString text = translated("Usage:\n %1 [<options>]\n\nAvailable options:\n").arg(program);
    for (const OptionRow& row : kOptions) {
        if (row.placeholder == nullptr) {
            text += QStringLiteral("    -%1\t\t - %2\n").arg(QLatin1String(row.keyword), translated(row.help));
        } else {
            text += QStringLiteral("    -%1 %2\t - %3\n")
                        .arg(QLatin1String(row.keyword), translated(row.placeholder), translated(row.help));
        }
    }
    return text;
}

void CCommandLineOptions::clearForTest()
{
    m_options.clear();
    m_offending.clear();
}
