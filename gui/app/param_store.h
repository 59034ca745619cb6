// CParamStore: the process-wide store of the program parameters, one slot
// per id (0 to 188, slot 0 always empty). Typed reads and writes by id (a
// parameter of another type counts as absent; values are never converted
// between types; a value outside the range or the allowed choices is
// refused), text forms for editing, and the settings file: read once at
// start-up (load), written once at the end (save).
//
// The store is changed on the user-interface thread only; other threads (the
// log filter on the log dispatch and task threads) read values while the
// settings dialog writes them, so the typed reads, the typed writes and the
// resets to the default take one lock around the value. getList and getSet
// return references and serve the user-interface thread only.
#pragma once

#include <QList>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

#include "gui/app/program_parameters.h"

// The settings key of an id; empty for ids outside the table and for the
// unnamed group markers 74, 102 and 183.
QString parameterKey(int id);

class CParamStore {
public:
    static constexpr int kMaxId = 188;

    static CParamStore& instance();

    ~CParamStore();
    CParamStore(const CParamStore&) = delete;
    CParamStore& operator=(const CParamStore&) = delete;

    bool tryGetInt64(int id, qint64& out) const;
    bool tryGetInt(int id, int& out) const;
    bool tryGetDouble(int id, double& out) const;
    bool tryGetBool(int id, bool& out) const;
    bool tryGetString(int id, QString& out) const;
    bool tryGetEnum(int id, COvzParam::EnumValueId& out) const;

    qint64 getInt64(int id) const;
    int getInt(int id) const;
    double getDouble(int id) const;
    bool getBool(int id) const;
    QString getString(int id) const;
    COvzParam::EnumValueId getEnum(int id) const;
    const QList<unsigned int>& getList(int id) const;
    const QSet<unsigned int>& getSet(int id) const;

    bool setInt64(int id, qint64 value);
    bool setInt(int id, int value);
    bool setDouble(int id, double value);
    bool setBool(int id, bool value);
    bool setString(int id, const QString& value);
    bool setEnum(int id, COvzParam::EnumValueId value);
    bool setList(int id, const QList<unsigned int>& value);
    bool setSet(int id, const QSet<unsigned int>& value);

    int intMinimum(int id) const;
    int intMaximum(int id) const;
    double doubleMinimum(int id) const;
    double doubleMaximum(int id) const;
    const QVector<COvzParam::EnumValueId>& allowedValues(int id) const;
    int pathFlag(int id) const;
    const COvzParamGroup* group(int id) const;
    // The parameter in the slot; null for an empty slot or an id outside
    // 0 to 188.
    const COvzParam* parameter(int id) const;
    // Both need an id that names a parameter.
    int typeOf(int id) const;
    QString keyOf(int id) const;

    // Text forms; each needs an id that names a parameter.
    QString valueText(int id) const;
    bool setFromText(int id, const QString& text);
    bool acceptsText(int id, const QString& text) const;

    bool load();
    bool save();
    void loadParameter(int id, QSettings* settings);
    void saveParameter(int id, QSettings* settings);
    std::shared_ptr<QSettings> openStore() const;
    void applyBadSectorsPattern();
    void applyDebugMode();

    // Every parameter declared again at its default, as in a new process.
    void resetForTest();
    // Puts the parameter into its empty slot and takes it over; false (the
    // parameter deleted) when the slot is taken or outside 1 to 188.
    bool adoptForTest(COvzParam* param);

private:
    CParamStore();
    void clear();
    // The declaration of the table (param_table.cpp).
    void createParameters();
    template <typename P>
    P* find(int id, int type) const;
    // A read with result: out set to the zero value first.
    template <typename P, typename T>
    bool read(int id, int type, T& out) const;

    COvzParam* m_params[kMaxId + 1] = {};
    QList<unsigned int> m_emptyList;
    QSet<unsigned int> m_emptySet;
    QVector<COvzParam::EnumValueId> m_emptyAllowed;
};

// Ids the rest of the program reads.
namespace param_id {
constexpr int kLogFile = 45;
constexpr int kLogFileSystem = 46;
constexpr int kLogPartition = 47;
constexpr int kLogRecover = 48;
constexpr int kLogDisk = 49;
constexpr int kLogNetwork = 50;
constexpr int kLogError = 51;
constexpr int kLogWarning = 52;
constexpr int kLogInformation = 53;
constexpr int kBadSectorsPattern = 175;
constexpr int kFileTypesChecked = 177;
constexpr int kFileTypes = 178;
constexpr int kDebugMode = 180;
constexpr int kMucEnabled = 184;
constexpr int kMucMemAmount = 185;
constexpr int kMucMemType = 186;
}  // namespace param_id
