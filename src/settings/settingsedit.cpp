#include "settings/settingsedit.h"

#include "db/postgres.h"
#include "base/textread.h"
#include "settings/presets.h"

#include <algorithm>
#include <limits>

namespace telvoro::settings {

namespace {

using V = SettingValue;

// The order the dialog shows the stored profile in (after the operator).
constexpr std::array kLoadOrder = {
    V::TelStr,        V::Razdelit,      positionValue(0), positionValue(1), positionValue(2), positionValue(3),
    positionValue(4), positionValue(5), positionValue(6), positionValue(7), lengthValue(0),   lengthValue(1),
    lengthValue(2),   lengthValue(3),   lengthValue(4),   lengthValue(5),   lengthValue(6),   lengthValue(7),
    V::PozTel,        V::LTel,          V::FDate,         V::FTime,         V::FCall,         V::FPrice,
};

// The order the save takes the dialog's values into the current profile: a
// number that does not read stops it there, with those before it taken.
constexpr std::array kTakeOrder = {
    positionValue(0), positionValue(1), positionValue(2), positionValue(3), positionValue(4),
    positionValue(5), positionValue(6), positionValue(7), V::Razdelit,      V::TelStr,
    lengthValue(0),   lengthValue(1),   lengthValue(2),   lengthValue(3),   lengthValue(4),
    lengthValue(5),   lengthValue(6),   lengthValue(7),   V::PozTel,        V::LTel,
    V::FDate,         V::FTime,         V::FCall,         V::FPrice,        V::FieldType,
};

qint32 toWholeNumber(const QString &text)
{
    if (const std::optional<qint32> n = parseWholeNumber(text))
        return *n;
    throw SettingsError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

void take(QString &into, const QString &text)
{
    into = text;
}

void take(qint32 &into, const QString &text)
{
    into = toWholeNumber(text);
}

void take(qint32 &into, qint32 index)
{
    into = index;
}

// The field-type choice takes a stored index as a radio group does: beyond
// the last item it chooses the last, below -1 it chooses none.
int fieldTypeChoice(qint32 stored)
{
    return std::clamp(stored, -1, kFieldTypeCount - 1);
}

} // namespace

std::optional<qint32> parseWholeNumber(const QString &text)
{
    // The same rule as a whole number read from a log.
    return readWholeNumber(text);
}

void loadEditState(SettingsStore &store, SettingsEditState &state)
{
    RegistryKey key(store);
    if (key.openKey(kSettingsKey, false)) {
        state.logFolder = key.readString(valueName(V::DP));
        state.fileMask = key.readString(valueName(V::FF));
        if (key.valueExists(valueName(V::DBConn))) {
            const QString connInfo = key.readString(valueName(V::DBConn));
            state.databaseConnInfo = db::pg::connInfoProblem(connInfo).isEmpty() ? connInfo : QString();
        }
        if (key.valueExists(valueName(V::OperGSM))) {
            // Choosing the stored operator applies no preset: the stored
            // fields are shown as they are.
            const QString oper = key.readString(valueName(V::OperGSM));
            state.operGSM = findPreset(oper) ? oper : QString();
            for (const SettingValue value : kLoadOrder)
                readLayoutValue(key, value, state);
            state.fieldType = fieldTypeChoice(key.readInteger(valueName(V::FieldType)));
            state.fieldChecks.fill(true);
        }
        key.closeKey();
    }

    if (key.openKey(kTypeStrKey, false)) {
        // Appended to whatever the list holds; a fresh state holds nothing.
        readTypeStrPairs(key, [&](const CallTypePair &pair) { state.typeList.append(pair); });
        key.closeKey();
    }
}

std::optional<QString> firstUnconvertibleText(const SettingsEditState &state)
{
    try {
        editedLayout(state);
    } catch (const SettingsError &e) {
        return e.message();
    }
    return std::nullopt;
}

EditedLayout editedLayout(const SettingsEditState &state)
{
    EditedLayout layout;
    layout.profile.operGSM = state.operGSM;
    for (const SettingValue value : kTakeOrder)
        withLayoutValue(
            value, [](auto &into, const auto &given) { take(into, given); }, layout.profile, state);
    layout.map = limitMapTexts(state.typeList);
    return layout;
}

// Every write of a save happens here, in the order the store receives them.
void saveEditState(SettingsStore &store, const SettingsEditState &state, CurrentSettings &current)
{
    const QString connInfo = checkedDatabaseConnInfo(state.databaseConnInfo);
    // Every write below reaches the file in one replace: a kill or a failure
    // never leaves one operator's values beside another's. A field that does
    // not convert ends the group early, storing what was written before it.
    SettingsWriteGroup writes(store);
    RegistryKey key(store);
    if (key.openKey(kSettingsKey, true)) {
        key.writeString(valueName(V::DP), state.logFolder);
        key.writeString(valueName(V::FF), state.fileMask);
        key.writeString(valueName(V::DBConn), connInfo);

        current.logFolder = state.logFolder;
        current.fileMask = state.fileMask;
        LogFormatProfile &p = current.profile;
        p.operGSM = state.operGSM;
        for (const SettingValue value : kTakeOrder)
            withLayoutValue(
                value, [](auto &into, const auto &given) { take(into, given); }, p, state);
        current.typeMap = limitMapTexts(state.typeList);

        writeProfile(key, p);
        key.closeKey();
    }

    // The map is rewritten whole, with the full texts and no gaps.
    store.deleteKey(kTypeStrKey);
    if (key.openKey(kTypeStrKey, true)) {
        writeTypeStrPairs(key, state.typeList);
        key.closeKey();
    }
    writes.store();
}

QString checkedDatabaseConnInfo(const QString &connInfo)
{
    const QString trimmed = connInfo.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (const QString problem = db::pg::connInfoProblem(trimmed); !problem.isEmpty())
        throw SettingsError(problem);
    return trimmed;
}

} // namespace telvoro::settings
