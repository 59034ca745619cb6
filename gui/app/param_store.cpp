/*
 * Keeps the program's settings as typed parameters in a table indexed by id, and moves them
 * between callers, text, the settings file and the engine. A lookup succeeds only when the id and
 * the type tag both match. Typed writes, text input and values loaded from the file all end in the
 * same setters, where a parameter's own validity test can refuse a value and leave the old one
 * standing. One mutex covers the typed reads that copy a value and the writes. load first fills
 * the parameters and then passes on those that other modules keep copies of; save collects the
 * known file types before writing.
 */
#include "gui/app/param_store.h"

#include <QDir>
#include <QFileInfo>
#include <QVariant>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <mutex>

#include "engine/objects/engine_config.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/trace_flags.h"
#include "gui/app/hex_text.h"
#include "gui/app/shell_folders.h"
#include "gui/app/known_file_types_store.h"

namespace {

using EnumValueId = COvzParam::EnumValueId;
using ListParam = COvzParamBaseT<QList<unsigned int>>;
using SetParam = COvzParamBaseT<QSet<unsigned int>>;

// Ids of the two texts that stand for true and false; valueText, setFromText and acceptsText must
// agree on them.
constexpr EnumValueId kYesText = static_cast<EnumValueId>(5);
constexpr EnumValueId kNoText = static_cast<EnumValueId>(6);

// The numbers of a list or set text: split at every single space, empty
// pieces kept; a piece that is no decimal number reads as 0.
QList<unsigned int> numbersOfText(const QString& text)
{
    QList<unsigned int> numbers;
    for (const QString& piece : text.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        bool ok = false;
        const unsigned int number = piece.toUInt(&ok, 10);
        // A bad piece still takes its place, so positions are kept: "4 x 9" gives 4, 0, 9, and two
        // spaces in a row also give a 0 between their neighbours.
        numbers.append(ok ? number : 0u);
    }
    return numbers;
}

QString textOfNumbers(const QList<unsigned int>& numbers)
{
    QStringList pieces;
    for (unsigned int number : numbers) pieces.append(QString::number(number));
    return pieces.join(QLatin1Char(' '));
}

// Guards the values of the one store (not its slots: parameters are made
// and deleted only at start-up and by the test resets).
std::mutex& valueLock()
{
    static std::mutex lock;
    return lock;
}

// Text that is no decimal int, or one too large for int, reads as 0. The 0 then meets the
// parameter's range like a typed one: "abc" is refused where the range is 1 to 10 and accepted
// where it is 0 to 10.
int intOfText(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

CParamStore& CParamStore::instance()
{
    static CParamStore store;
    return store;
}

CParamStore::CParamStore() { createParameters(); }

CParamStore::~CParamStore() { clear(); }

void CParamStore::clear()
{
    // The loop variable is a reference to the slot itself, so the slot is emptied and not just a
    // copy of the pointer. A stale pointer left here would be deleted again by the next clear.
    for (COvzParam*& param : m_params) {
        delete param;
        param = nullptr;
    }
}

void CParamStore::resetForTest()
{
    clear();
    createParameters();
}

// Takes ownership in both outcomes: a refused parameter is deleted, so the caller must not touch
// it after a false result. Only a free slot from 1 to kMaxId is accepted; an existing parameter is
// not replaced. The pointer must not be null, since its id is read first.
bool CParamStore::adoptForTest(COvzParam* param)
{
    const int id = param->id();
    if (id < 1 || id > kMaxId || m_params[id] != nullptr) {
        delete param;
        return false;
    }
    m_params[id] = param;
    return true;
}

// The type tag is what makes the static_cast valid, so P must be the class that carries that tag;
// the compiler does not check the pairing. A wrong tag gives null just like an absent parameter.
// The pointer is not const although the method is, which lets the setters share this lookup.
template <typename P>
P* CParamStore::find(int id, int type) const
{
    if (id < 0 || id > kMaxId || m_params[id] == nullptr || m_params[id]->type() != type) return nullptr;
    return static_cast<P*>(m_params[id]);
}

// ---- Typed reads ------------------------------------------------------------

template <typename P, typename T>
bool CParamStore::read(int id, int type, T& out) const
{
    // Cleared before the lookup, so a failed read leaves a zero or empty value and not what the
    // caller had there.
    out = T();
    const P* p = find<P>(id, type);
    if (p == nullptr) return false;
    // Held only while the value is copied out; the caller then works on its own copy.
    std::lock_guard<std::mutex> lock(valueLock());
    out = p->value();
    return true;
}

bool CParamStore::tryGetInt64(int id, qint64& out) const { return read<COvzParamBaseT<qint64>>(id, kParamInt64, out); }
bool CParamStore::tryGetInt(int id, int& out) const { return read<COvzParamRangeT<int>>(id, kParamIntRange, out); }
bool CParamStore::tryGetDouble(int id, double& out) const
{
    return read<COvzParamRangeT<double>>(id, kParamDoubleRange, out);
}
bool CParamStore::tryGetBool(int id, bool& out) const { return read<COvzParamBaseT<bool>>(id, kParamBool, out); }
bool CParamStore::tryGetString(int id, QString& out) const { return read<COvzParamString>(id, kParamString, out); }
bool CParamStore::tryGetEnum(int id, EnumValueId& out) const { return read<COvzParamEnum>(id, kParamEnum, out); }

namespace {

// The plain form of a read with result: its zero value when absent.
template <typename T>
T plainRead(const CParamStore& store, bool (CParamStore::*tryGet)(int, T&) const, int id)
{
    // Needs no initial value here: the tryGet functions go through read, which assigns T() before
    // anything can fail. The dropped result means an absent parameter and a stored zero look alike
    // to callers of the plain getters.
    T value;
    (store.*tryGet)(id, value);
    return value;
}

}  // namespace

qint64 CParamStore::getInt64(int id) const { return plainRead(*this, &CParamStore::tryGetInt64, id); }
int CParamStore::getInt(int id) const { return plainRead(*this, &CParamStore::tryGetInt, id); }
double CParamStore::getDouble(int id) const { return plainRead(*this, &CParamStore::tryGetDouble, id); }
bool CParamStore::getBool(int id) const { return plainRead(*this, &CParamStore::tryGetBool, id); }
QString CParamStore::getString(int id) const { return plainRead(*this, &CParamStore::tryGetString, id); }
EnumValueId CParamStore::getEnum(int id) const { return plainRead(*this, &CParamStore::tryGetEnum, id); }

const QList<unsigned int>& CParamStore::getList(int id) const
{
    const auto* p = find<ListParam>(id, kParamList);
    // The result is a reference, so the fallback has to be a member that outlives the call and not
    // a temporary.
    return p != nullptr ? p->value() : m_emptyList;
}

const QSet<unsigned int>& CParamStore::getSet(int id) const
{
    const auto* p = find<SetParam>(id, kParamSet);
    return p != nullptr ? p->value() : m_emptySet;
}

// ---- Typed writes -----------------------------------------------------------

namespace {

// The gate for the typed setters. A missing parameter, a wrong type or a refused value gives false
// and changes nothing. The mutex is not recursive, so a setter must not be called by code that
// already holds it.
template <typename P, typename T>
bool checkedSet(P* param, const T& value)
{
    if (param == nullptr || !param->isValid(value)) return false;
    std::lock_guard<std::mutex> lock(valueLock());
    param->setValue(value);
    return true;
}

}  // namespace

bool CParamStore::setInt64(int id, qint64 value)
{
    return checkedSet(find<COvzParamBaseT<qint64>>(id, kParamInt64), value);
}

bool CParamStore::setInt(int id, int value)
{
    return checkedSet(find<COvzParamRangeT<int>>(id, kParamIntRange), value);
}

bool CParamStore::setDouble(int id, double value)
{
    return checkedSet(find<COvzParamRangeT<double>>(id, kParamDoubleRange), value);
}

bool CParamStore::setBool(int id, bool value) { return checkedSet(find<COvzParamBaseT<bool>>(id, kParamBool), value); }

bool CParamStore::setString(int id, const QString& value)
{
    return checkedSet(find<COvzParamString>(id, kParamString), value);
}

bool CParamStore::setEnum(int id, EnumValueId value) { return checkedSet(find<COvzParamEnum>(id, kParamEnum), value); }

bool CParamStore::setList(int id, const QList<unsigned int>& value)
{
    return checkedSet(find<ListParam>(id, kParamList), value);
}

bool CParamStore::setSet(int id, const QSet<unsigned int>& value)
{
    return checkedSet(find<SetParam>(id, kParamSet), value);
}

// ---- Declaration queries ----------------------------------------------------

int CParamStore::intMinimum(int id) const
{
    const auto* p = find<COvzParamRangeT<int>>(id, kParamIntRange);
    // Without such a parameter the answer is the widest int bound, so a caller that clamps to it
    // changes nothing.
    return p != nullptr ? p->minimum() : INT_MIN;
}

int CParamStore::intMaximum(int id) const
{
    const auto* p = find<COvzParamRangeT<int>>(id, kParamIntRange);
    return p != nullptr ? p->maximum() : INT_MAX;
}

double CParamStore::doubleMinimum(int id) const
{
    const auto* p = find<COvzParamRangeT<double>>(id, kParamDoubleRange);
    return p != nullptr ? p->minimum() : DBL_MIN;
}

double CParamStore::doubleMaximum(int id) const
{
    const auto* p = find<COvzParamRangeT<double>>(id, kParamDoubleRange);
    return p != nullptr ? p->maximum() : DBL_MAX;
}

const QVector<EnumValueId>& CParamStore::allowedValues(int id) const
{
    const auto* p = find<COvzParamEnum>(id, kParamEnum);
    return p != nullptr ? p->allowedValues() : m_emptyAllowed;
}

int CParamStore::pathFlag(int id) const
{
    const auto* p = find<COvzParamString>(id, kParamString);
    return p != nullptr ? p->pathFlag() : 0;
}

const COvzParamGroup* CParamStore::group(int id) const { return find<COvzParamGroup>(id, kParamGroup); }

const COvzParam* CParamStore::parameter(int id) const { return id < 0 || id > kMaxId ? nullptr : m_params[id]; }

// The id must belong to an existing parameter: the slot is used directly, with neither a range nor
// a null test. The same holds for keyOf, valueText, setFromText and acceptsText; use parameter to
// find out first.
int CParamStore::typeOf(int id) const { return m_params[id]->type(); }

QString CParamStore::keyOf(int id) const { return m_params[id]->key(); }

// ---- Text forms -------------------------------------------------------------

QString CParamStore::valueText(int id) const
{
    const COvzParam* param = m_params[id];
    switch (param->type()) {
    case kParamIntRange:
        return QString::number(static_cast<const COvzParamRangeT<int>*>(param)->value());
    case kParamDoubleRange:
        // Six significant digits, so the text can be shorter than the value: 0.1234567 becomes
        // "0.123457".
        return QString::number(static_cast<const COvzParamRangeT<double>*>(param)->value(), 'g', 6);
    case kParamBool:
        return enumValueText(static_cast<const COvzParamBaseT<bool>*>(param)->value() ? kYesText : kNoText);
    case kParamString:
        return static_cast<const COvzParamString*>(param)->value();
    case kParamEnum:
        return enumValueText(static_cast<const COvzParamEnum*>(param)->value());
    case kParamList:
        return textOfNumbers(static_cast<const ListParam*>(param)->value());
    case kParamSet: {
        const QSet<unsigned int>& set = static_cast<const SetParam*>(param)->value();
        // QSet has no defined order, so the same set may give its numbers in a different sequence;
        // do not compare such texts to detect a change.
        return textOfNumbers(QList<unsigned int>(set.begin(), set.end()));
    }
    default:
        // Groups and 64-bit integers end here: they have no text form, and setFromText and
        // acceptsText refuse them in the same way.
        return QString();
    }
}

// Turns the text into the parameter's type and hands it to the typed setter, so the result also
// tells whether the value passed the validity test. On false the old value stays.
bool CParamStore::setFromText(int id, const QString& text)
{
    const COvzParam* param = m_params[id];
    switch (param->type()) {
    case kParamIntRange:
        return setInt(id, intOfText(text));
    case kParamDoubleRange: {
        bool ok = false;
        const float value = text.toFloat(&ok);
        return setDouble(id, ok ? static_cast<double>(value) : 0.0);
    }
    case kParamBool:
        // The match is exact, including case; any text other than these two is refused and not
        // taken as false.
        if (text == enumValueText(kYesText)) return setBool(id, true);
        if (text == enumValueText(kNoText)) return setBool(id, false);
        return false;
    case kParamString:
        return setString(id, text);
    case kParamEnum:
        // Only the allowed choices are searched, and the first one whose text matches is taken.
        for (EnumValueId allowed : static_cast<const COvzParamEnum*>(param)->allowedValues()) {
            if (enumValueText(allowed) == text) return setEnum(id, allowed);
        }
        return false;
    case kParamList:
        return setList(id, numbersOfText(text));
    case kParamSet: {
        const QList<unsigned int> numbers = numbersOfText(text);
        return setSet(id, QSet<unsigned int>(numbers.begin(), numbers.end()));
    }
    default:
        return false;
    }
}

// Tests a text without storing anything, so input can be judged before setFromText is called.
bool CParamStore::acceptsText(int id, const QString& text) const
{
    const COvzParam* param = m_params[id];
    switch (param->type()) {
    case kParamIntRange:
        return static_cast<const COvzParamRangeT<int>*>(param)->isValid(intOfText(text));
    case kParamDoubleRange: {
        bool ok = false;
        const double value = text.toDouble(&ok);
        return static_cast<const COvzParamRangeT<double>*>(param)->isValid(ok ? value : 0.0);
    }
    case kParamBool:
        return text == enumValueText(kYesText) || text == enumValueText(kNoText);
    case kParamString:
    case kParamList:
    case kParamSet:
        // Strings are not examined here, and any text can be split into numbers because a bad
        // piece counts as 0.
        return true;
    case kParamEnum:
        for (EnumValueId allowed : static_cast<const COvzParamEnum*>(param)->allowedValues()) {
            if (enumValueText(allowed) == text) return true;
        }
        return false;
    default:
        return false;
    }
}

// ---- Settings file ----------------------------------------------------------

std::shared_ptr<QSettings> CParamStore::openStore() const
{
    const QString path = settingsFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also creates missing parent folders; QSettings needs the folder to be there when it
    // writes the file.
    if (!QDir(folder).exists()) QDir().mkpath(folder);
    return std::make_shared<QSettings>(path, QSettings::IniFormat);
}

bool CParamStore::load()
{
    {
        const std::shared_ptr<QSettings> settings = openStore();
        for (int id = 1; id <= kMaxId; ++id) {
            const COvzParam* param = m_params[id];
            if (param == nullptr || param->type() == kParamGroup) continue;
            // A key missing from the file leaves the parameter at its current value. loadParameter
            // called directly would reset it to its default instead.
            if (!settings->contains(param->key())) continue;
            loadParameter(id, settings.get());
        }
    }
    // These steps read the parameters just loaded, so they must follow the loop; run earlier, they
    // would pass on the values from before the load.
    applyBadSectorsPattern();
    applyDebugMode();
    CKnownFileTypesStore::instance().loadFromParams();
    return true;
}

void CParamStore::loadParameter(int id, QSettings* settings)
{
    if (settings == nullptr) return;
    COvzParam* param = m_params[id];
    if (param == nullptr || param->type() == kParamGroup) return;
    const QString key = param->key();
    if (!settings->contains(key)) {
        // The lock is confined to this branch because the setters below take the same mutex, and
        // holding it across them would deadlock.
        std::lock_guard<std::mutex> lock(valueLock());
        param->resetToDefault();
        return;
    }
    const QVariant stored = settings->value(key, QVariant());
    // A refused value (outside the range, not an allowed choice) is dropped:
    // the parameter keeps the value it had. Nothing is clamped.
    switch (param->type()) {
    case kParamInt64:
        setInt64(id, stored.toLongLong());
        break;
    case kParamIntRange:
        // A stored text that is no number converts to 0, which the setter then accepts or refuses
        // by the parameter's range.
        setInt(id, stored.toInt());
        break;
    case kParamDoubleRange:
        setDouble(id, stored.toDouble());
        break;
    case kParamBool:
        setBool(id, stored.toBool());
        break;
    case kParamString:
        setString(id, stored.toString());
        break;
    case kParamEnum:
        // The cast can produce an id outside the allowed choices; setEnum has to refuse it. The
        // file holds the number, not the text shown to the user, and saveParameter writes it the
        // same way.
        setEnum(id, static_cast<EnumValueId>(stored.toInt()));
        break;
    case kParamList:
    case kParamSet: {
        const QVariantList items = stored.toList();
        QList<unsigned int> list;
        list.reserve(items.size());
        for (const QVariant& item : items) list.append(static_cast<unsigned int>(item.toInt()));
        if (param->type() == kParamList) {
            setList(id, list);
        } else {
            QSet<unsigned int> set;
            set.reserve(list.size());
            // Numbers repeated in the file collapse to one entry here, while a list keeps them and
            // their order.
            for (unsigned int number : list) set.insert(number);
            setSet(id, set);
        }
        break;
    }
    default:
        break;
    }
}

bool CParamStore::save()
{
    // Must come first: it puts the file types into the parameters, and the loop below writes what
    // the parameters hold at that moment.
    CKnownFileTypesStore::instance().saveToParams();
    const std::shared_ptr<QSettings> settings = openStore();
    for (int id = 1; id <= kMaxId; ++id) {
        const COvzParam* param = m_params[id];
        if (param == nullptr || param->type() == kParamGroup) continue;
        saveParameter(id, settings.get());
    }
    // Writes the pending changes out now instead of leaving that to the destruction of the
    // QSettings object.
    settings->sync();
    return true;
}

void CParamStore::saveParameter(int id, QSettings* settings)
{
    if (settings == nullptr) return;
    const COvzParam* param = m_params[id];
    if (param == nullptr || param->type() == kParamGroup) return;
    QVariant value;
    switch (param->type()) {
    case kParamInt64:
        value = static_cast<const COvzParamBaseT<qint64>*>(param)->value();
        break;
    case kParamIntRange:
        value = static_cast<const COvzParamRangeT<int>*>(param)->value();
        break;
    case kParamDoubleRange:
        value = static_cast<const COvzParamRangeT<double>*>(param)->value();
        break;
    case kParamBool:
        value = static_cast<const COvzParamBaseT<bool>*>(param)->value();
        break;
    case kParamString:
        value = static_cast<const COvzParamString*>(param)->value();
        break;
    case kParamEnum:
        value = static_cast<int>(static_cast<const COvzParamEnum*>(param)->value());
        break;
    case kParamList:
    case kParamSet: {
        // Lists and sets are written in the same form, a list of variants, which is why
        // loadParameter can read both through one branch.
        QVariantList items;
        if (param->type() == kParamList) {
            for (unsigned int number : static_cast<const ListParam*>(param)->value()) items.append(number);
        } else {
            for (unsigned int number : static_cast<const SetParam*>(param)->value()) items.append(number);
        }
        value = items;
        break;
    }
    default:
        // An unknown type leaves its key in the file as it was, since the write below is skipped.
        return;
    }
    settings->setValue(param->key(), value);
}

// ---- Into the engine --------------------------------------------------------

void CParamStore::applyBadSectorsPattern()
{
    QString text = getString(param_id::kBadSectorsPattern);
    text.remove(QLatin1Char(' '));
    // At most 512 digits are used, which makes 256 bytes; the spaces are already gone and do not
    // count.
    const int n = std::min<int>(512, static_cast<int>(text.size()));
    uint8_t pattern[kBadSectorPatternMax] = {};
    int length = 0;
    // Whole pairs only. "DE AD F" becomes "DEADF" with n = 5: the loop writes 0xDE and 0xAD and
    // stops at i = 4, because no partner follows the F.
    for (int i = 0; i + 1 < n; i += 2) {
        pattern[i / 2] = static_cast<uint8_t>(hexDigitValue(text[i]) * 16 + hexDigitValue(text[i + 1]));
    }
    if (n % 2 == 0) {
        length = n / 2;
    } else {
        // A single last digit becomes a byte of its own with a zero upper half: the F above gives
        // 0x0F at index 2, and the length is (5 + 1) / 2 = 3.
        pattern[n / 2] = static_cast<uint8_t>(hexDigitValue(text[n - 1]));
        length = (n + 1) / 2;
    }
    // The configuration keeps the pattern for the next run; the readers take
    // theirs from the process-wide copy, which the configuration does not
    // pass on, so both are set.
    if (CRConfig* config = GetEngineConfig()) {
        config->SetBlob(ConfigBlob::MainBadSecPattern, pattern, static_cast<uint32_t>(length));
    }
    // Done even when there is no engine configuration, so the readers' copy follows the parameter
    // either way.
    SetBadSectorPattern(pattern, static_cast<uint32_t>(length));
}

void CParamStore::applyDebugMode()
{
    const uint8_t flags = GetTraceFlags();
    // Only bit 0 follows the setting; the other trace bits are kept. Flags of 0x06 become 0x07
    // with debug mode on, and 0x07 goes back to 0x06 with it off.
    SetTraceFlags(getBool(param_id::kDebugMode) ? static_cast<uint8_t>(flags | 1u) : static_cast<uint8_t>(flags & ~1u));
}
