/*
 * Gives each setting the name and type it is stored under, from one fixed table whose rows are
 * indexed by the setting's enum number. Lookup by value is a direct array access, while lookup by
 * name scans the rows. The names of the call-type pairs are not in the table but are built from
 * the pair's number, since the count of pairs is open. A new setting therefore needs an enum entry
 * and a row at the same place.
 */
#include "base/settingsschema.h"

#include <QStringList>

namespace telvoro {

const QString kSettingsKey = QStringLiteral("Software\\Qorvent");
const QString kTypeStrKey = QStringLiteral("Software\\Qorvent\\TypeStr");

namespace {

struct SchemaRow
{
    SettingValue value;
    QString name;
    StoredType type;
};

// Every value the program keeps under the settings key: its stored name and
// type. The rows stand in SettingValue order; the profile rows are in the
// order the settings dialog writes them.
const std::array<SchemaRow, kSettingValueCount> &schema()
{
    using V = SettingValue;
    using T = StoredType;
    // Built on the first call and then shared, so the name references that valueName hands out
    // stay good while the program runs. More rows than kSettingValueCount do not compile, but a
    // forgotten row does: the array then ends in a value-initialized row with an empty name.
    static const std::array<SchemaRow, kSettingValueCount> rows = {{
        {V::DB, QStringLiteral("DB"), T::DateTime},
        {V::DE, QStringLiteral("DE"), T::DateTime},
        {V::Abon, QStringLiteral("Abon"), T::Boolean},
        {V::Balans, QStringLiteral("Balans"), T::Boolean},
        {V::Sprav, QStringLiteral("Sprav"), T::Boolean},
        {V::TypeList, QStringLiteral("TypeList"), T::Boolean},
        {V::DP, QStringLiteral("DP"), T::String},
        {V::FF, QStringLiteral("FF"), T::String},
        {V::DBConn, QStringLiteral("DBConn"), T::String},
        {V::OperGSM, QStringLiteral("OperGSM"), T::String},
        {V::Razdelit, QStringLiteral("Razdelit"), T::String},
        {V::TelStr, QStringLiteral("TelStr"), T::String},
        {positionValue(FieldData), QStringLiteral("zData"), T::Integer},
        {positionValue(FieldTime), QStringLiteral("zTime"), T::Integer},
        {positionValue(FieldType), QStringLiteral("zType"), T::Integer},
        {positionValue(FieldDir), QStringLiteral("zDir"), T::Integer},
        {positionValue(FieldNum), QStringLiteral("zNum"), T::Integer},
        {positionValue(FieldLen), QStringLiteral("zLen"), T::Integer},
        {positionValue(FieldPrice), QStringLiteral("zPrice"), T::Integer},
        {positionValue(FieldPriceS), QStringLiteral("zPriceS"), T::Integer},
        {lengthValue(FieldData), QStringLiteral("lData"), T::Integer},
        {lengthValue(FieldTime), QStringLiteral("lTime"), T::Integer},
        {lengthValue(FieldType), QStringLiteral("lType"), T::Integer},
        {lengthValue(FieldDir), QStringLiteral("lDir"), T::Integer},
        {lengthValue(FieldNum), QStringLiteral("lNum"), T::Integer},
        {lengthValue(FieldLen), QStringLiteral("lLen"), T::Integer},
        {lengthValue(FieldPrice), QStringLiteral("lPrice"), T::Integer},
        {lengthValue(FieldPriceS), QStringLiteral("lPriceS"), T::Integer},
        {V::FDate, QStringLiteral("fDate"), T::String},
        {V::FTime, QStringLiteral("fTime"), T::String},
        {V::FPrice, QStringLiteral("fPrice"), T::String},
        {V::FCall, QStringLiteral("fCall"), T::String},
        {V::FieldType, QStringLiteral("FieldType"), T::Integer},
        {V::PozTel, QStringLiteral("PozTel"), T::Integer},
        {V::LTel, QStringLiteral("LTel"), T::Integer},
    }};
    return rows;
}

const SchemaRow &row(SettingValue value)
{
    // Relies on the row order: positionValue(FieldTime) is 12 + 1 = 13, and row 13 is zTime. The
    // assertion catches a row out of place in debug builds, and at() throws for a number past the
    // table.
    const SchemaRow &r = schema().at(size_t(value));
    Q_ASSERT(r.value == value);
    return r;
}

} // namespace

const QString &valueName(SettingValue value)
{
    return row(value).name;
}

StoredType storedType(SettingValue value)
{
    return row(value).type;
}

std::optional<SettingValue> findSettingValue(const QString &name)
{
    for (const SchemaRow &r : schema()) {
        // Ignoring case follows the store, so "zdata" finds zData. Two rows must not differ by
        // case alone, or the first would hide the second.
        if (r.name.compare(name, Qt::CaseInsensitive) == 0)
            return r.value;
    }
    return std::nullopt;
}

// Both names of a pair carry the same unpadded number: pair 10 is Param10 with Val10.
QString typeNameValueName(int n)
{
    return QStringLiteral("Param%1").arg(n);
}

QString logTextValueName(int n)
{
    return QStringLiteral("Val%1").arg(n);
}

} // namespace telvoro
