// CCommandLineOptions: the options quillmend was started with (ids 1 to 13,
// a keyword with at most one leading "-"), kept for the whole run, the usage
// text, the bad-argument message, and the options that concern the engine
// written into its configuration. Parsed once at start-up on the
// user-interface thread and only read afterwards, so it holds no lock.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>

class CRConfig;

class CCommandLineOptions : public QObject {
    Q_OBJECT

public:
    enum Option {
        Help = 1,
        Debug = 2,
        Safe = 3,
        Reset = 4,
        NoIos = 5,
        NoInt13 = 6,
        NoScsiExt = 7,
        NoIdeExt = 8,
        AllDrives = 9,
        Flush = 10,
        Mem = 11,
        Log = 12,
        Size = 13,
    };

    static CCommandLineOptions& instance();

    // The program path first: 0 go on, 1 help asked, 2 bad argument (the
    // offending option named on stderr). Options before the stop stay.
    int parse(const QStringList& arguments);
    void applyToEngine(CRConfig* config) const;

    bool has(int id) const { return m_options.count(id) != 0; }
    QVariant value(int id) const;
    static QString keyword(int id);
    static bool idOfKeyword(const QString& argument, int& id);
    QString offendingArgument() const { return m_offending; }
    QString invalidArgumentText() const;
    static QString usageText();

    void clearForTest();

private:
    CCommandLineOptions() = default;

    std::map<int, QVariant> m_options;
    QString m_offending;
};
