#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace telvoro {

// The store's key and its subkey for the call-type map.
extern const QString kSettingsKey;
extern const QString kTypeStrKey;

// The eight log fields, in the order everything lists them: dialog rows,
// stored values, presets.
enum LogField { FieldData, FieldTime, FieldType, FieldDir, FieldNum, FieldLen, FieldPrice, FieldPriceS };
constexpr int kLogFieldCount = 8;

// How a value is kept in the store.
enum class StoredType { String, Integer, Boolean, DateTime };

// Every value under the settings key, in the order of the schema table. The
// profile's values (OperGSM … LTel) stand in the order the settings dialog
// stores them.
enum class SettingValue {
    DB,
    DE,
    Abon,
    Balans,
    Sprav,
    TypeList, // report options
    DP,
    FF,     // log location
    DBConn, // the base: a server's connection string, empty for the table files
    OperGSM,
    Razdelit,
    TelStr,
    FirstPosition,                                // zData … zPriceS, one per LogField
    FirstLength = FirstPosition + kLogFieldCount, // lData … lPriceS
    FDate = FirstLength + kLogFieldCount,
    FTime,
    FPrice,
    FCall,
    FieldType,
    PozTel,
    LTel,
};
constexpr int kSettingValueCount = int(SettingValue::LTel) + 1;
constexpr SettingValue kFirstProfileValue = SettingValue::OperGSM;

constexpr SettingValue positionValue(int field)
{
    return SettingValue(int(SettingValue::FirstPosition) + field);
}
constexpr SettingValue lengthValue(int field)
{
    return SettingValue(int(SettingValue::FirstLength) + field);
}

// The stored name and type of a value.
const QString &valueName(SettingValue value);
StoredType storedType(SettingValue value);
// The value stored under name (compared as the store compares names); none
// for a name the program does not store under the settings key.
std::optional<SettingValue> findSettingValue(const QString &name);

// The TypeStr value names of pair n (from 0): its type name and its log text.
QString typeNameValueName(int n);
QString logTextValueName(int n);

// One value for each of the eight log fields, indexed by the field: a
// LogField, or its number as the loops over the fields count it.
template <typename T>
struct PerLogField
{
    std::array<T, kLogFieldCount> values{};

    T &operator[](int field) { return values[std::size_t(field)]; }
    const T &operator[](int field) const { return values[std::size_t(field)]; }
    void fill(const T &value) { values.fill(value); }
    auto begin() { return values.begin(); }
    auto end() { return values.end(); }
    auto begin() const { return values.begin(); }
    auto end() const { return values.end(); }
    bool operator==(const PerLogField &) const = default;
};

// Where one log field stands: its position and its length.
template <typename Number>
struct FieldPlace
{
    Number position{};
    Number length{};
    bool operator==(const FieldPlace &) const = default;
};

// The log layout: one shape for the profile and the presets (whole numbers)
// and the settings dialog's editing state (every number as its text).
template <typename Number>
struct LogLayout
{
    QString operGSM;
    QString telStr;
    Number phonePosition{};
    Number lTel{};
    qint32 fieldType = 0; // 0: delimited, 1: fixed width; the dialog's choice index
    QString fieldDelimiter;
    PerLogField<FieldPlace<Number>> fields{};
    QString fDate;
    QString fTime;
    QString fCall;
    QString fPrice;

    bool operator==(const LogLayout &) const = default;
};

// Calls use with the member that holds value (one of the profile's values,
// OperGSM … LTel) in each of the layouts: use(profile.fDate, state.fDate).
template <typename Use, typename... Layouts>
void withLayoutValue(SettingValue value, Use &&use, Layouts &...layouts)
{
    const int i = int(value);
    if (i >= int(SettingValue::FirstPosition) && i < int(SettingValue::FirstLength)) {
        use(layouts.fields[i - int(SettingValue::FirstPosition)].position...);
        return;
    }
    if (i >= int(SettingValue::FirstLength) && i < int(SettingValue::FDate)) {
        use(layouts.fields[i - int(SettingValue::FirstLength)].length...);
        return;
    }
    switch (value) {
    case SettingValue::OperGSM:
        use(layouts.operGSM...);
        return;
    case SettingValue::Razdelit:
        use(layouts.fieldDelimiter...);
        return;
    case SettingValue::TelStr:
        use(layouts.telStr...);
        return;
    case SettingValue::FDate:
        use(layouts.fDate...);
        return;
    case SettingValue::FTime:
        use(layouts.fTime...);
        return;
    case SettingValue::FPrice:
        use(layouts.fPrice...);
        return;
    case SettingValue::FCall:
        use(layouts.fCall...);
        return;
    case SettingValue::FieldType:
        use(layouts.fieldType...);
        return;
    case SettingValue::PozTel:
        use(layouts.phonePosition...);
        return;
    case SettingValue::LTel:
        use(layouts.lTel...);
        return;
    default:
        break;
    }
    Q_ASSERT_X(false, "withLayoutValue", "not a profile value");
}

} // namespace telvoro
