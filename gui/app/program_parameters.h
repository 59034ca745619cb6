// The numbered, typed program parameters (ids 1 to 188). Each object holds
// its id, its type code, its value and its default, and by type a range, a
// list of allowed choice values or the member list of a group. The
// parameter store (param_store.h) creates, owns and checks them; setValue
// stores without any check, isValid says whether the store may store.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <cstdint>

class COvzParam {
public:
    // The ids of choice values, 1 to 46; 1 to 17 have texts (enumValueText).
    enum EnumValueId : int32_t {};

    COvzParam(int32_t id, int32_t type) : m_type(type), m_id(id) {}
    virtual ~COvzParam() = 0;
    virtual void resetToDefault() = 0;

    int32_t type() const { return m_type; }
    int32_t id() const { return m_id; }
    // The settings key of the id; empty for the unnamed group markers.
    QString key() const;

    COvzParam(const COvzParam&) = delete;
    COvzParam& operator=(const COvzParam&) = delete;

private:
    int32_t m_type;
    int32_t m_id;
};

// Type codes.
constexpr int32_t kParamInt64 = 0;
constexpr int32_t kParamIntRange = 1;
constexpr int32_t kParamDoubleRange = 2;
constexpr int32_t kParamBool = 3;
constexpr int32_t kParamString = 4;
constexpr int32_t kParamEnum = 5;
constexpr int32_t kParamList = 6;
constexpr int32_t kParamSet = 7;
constexpr int32_t kParamGroup = 8;

template <typename T>
class COvzParamBaseT : public COvzParam {
public:
    COvzParamBaseT(int32_t id, int32_t type, const T& defaultValue)
        : COvzParam(id, type), m_value(defaultValue), m_default(defaultValue)
    {
    }
    ~COvzParamBaseT() override = default;
    void resetToDefault() override { m_value = m_default; }

    const T& value() const { return m_value; }
    const T& defaultValue() const { return m_default; }
    void setValue(const T& value) { m_value = value; }
    bool isValid(const T&) const { return true; }

private:
    T m_value;
    T m_default;
};

template <typename T>
class COvzParamRangeT : public COvzParamBaseT<T> {
public:
    // The default is kept as given, also outside the range.
    COvzParamRangeT(int32_t id, int32_t type, T minimum, T maximum, T defaultValue)
        : COvzParamBaseT<T>(id, type, defaultValue), m_minimum(minimum), m_maximum(maximum)
    {
    }
    bool isValid(const T& candidate) const { return m_minimum <= candidate && candidate <= m_maximum; }
    T minimum() const { return m_minimum; }
    T maximum() const { return m_maximum; }

private:
    T m_minimum;
    T m_maximum;
};

class COvzParamString : public COvzParamBaseT<QString> {
public:
    COvzParamString(int32_t id, int32_t type, const QString& defaultValue, int32_t pathFlag)
        : COvzParamBaseT<QString>(id, type, defaultValue), m_pathFlag(pathFlag)
    {
    }
    int32_t pathFlag() const { return m_pathFlag; }

private:
    int32_t m_pathFlag;
};

class COvzParamEnum : public COvzParamBaseT<COvzParam::EnumValueId> {
public:
    // The default is not checked against the allowed values.
    COvzParamEnum(int32_t id, int32_t type, EnumValueId defaultValue)
        : COvzParamBaseT<EnumValueId>(id, type, defaultValue)
    {
    }
    COvzParamEnum(int32_t id, int32_t type, const QVector<EnumValueId>& allowed, EnumValueId defaultValue)
        : COvzParamBaseT<EnumValueId>(id, type, defaultValue), m_allowed(allowed)
    {
    }
    void appendAllowedValue(EnumValueId value) { m_allowed.append(value); }
    const QVector<EnumValueId>& allowedValues() const { return m_allowed; }
    bool isValid(EnumValueId candidate) const { return m_allowed.contains(candidate); }

private:
    QVector<EnumValueId> m_allowed;
};

// A group marker: its members are the parameters declared under it; the
// store owns them.
class COvzParamGroup : public COvzParam {
public:
    explicit COvzParamGroup(int32_t id) : COvzParam(id, kParamGroup) {}
    ~COvzParamGroup() override = default;
    void resetToDefault() override {}
    void appendMember(COvzParam* member) { m_members.append(member); }
    const QVector<COvzParam*>& members() const { return m_members; }

private:
    QVector<COvzParam*> m_members;
};

// Creation functions, one per kind, with the type code filled in.
COvzParamRangeT<int>* createIntRangeParam(int32_t id, int minimum, int maximum, int defaultValue);
COvzParamRangeT<double>* createDoubleRangeParam(int32_t id, double minimum, double maximum, double defaultValue);
COvzParamBaseT<bool>* createBoolParam(int32_t id, bool defaultValue);
COvzParamString* createStringParam(int32_t id, const QString& defaultValue);
COvzParamEnum* createEnumParam(int32_t id, const QVector<COvzParam::EnumValueId>& allowed,
                               COvzParam::EnumValueId defaultValue);
COvzParamBaseT<QList<unsigned int>>* createListParam(int32_t id, const QList<unsigned int>& defaultValue);
COvzParamBaseT<QSet<unsigned int>>* createSetParam(int32_t id, const QSet<unsigned int>& defaultValue);

// The translated ("ogui") text of choice values 1 to 17; empty for others.
QString enumValueText(COvzParam::EnumValueId value);
