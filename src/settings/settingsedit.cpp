#include "settings/settingsedit.h"

#include "import/textread.h"
#include "settings/presets.h"

#include <algorithm>
#include <limits>

namespace telvoro {

namespace {

const QStringList &positionNames()
{
    static const QStringList names = {
        QStringLiteral("zData"), QStringLiteral("zTime"), QStringLiteral("zType"),  QStringLiteral("zDir"),
        QStringLiteral("zNum"),  QStringLiteral("zLen"),  QStringLiteral("zPrice"), QStringLiteral("zPriceS"),
    };
    return names;
}

const QStringList &lengthNames()
{
    static const QStringList names = {
        QStringLiteral("lData"), QStringLiteral("lTime"), QStringLiteral("lType"),  QStringLiteral("lDir"),
        QStringLiteral("lNum"),  QStringLiteral("lLen"),  QStringLiteral("lPrice"), QStringLiteral("lPriceS"),
    };
    return names;
}

std::array<qint32 LogFormatProfile::*, kLogFieldCount> positionFields()
{
    return {&LogFormatProfile::zData, &LogFormatProfile::zTime, &LogFormatProfile::zType,
            &LogFormatProfile::zDir,  &LogFormatProfile::zNum,  &LogFormatProfile::zLen,
            &LogFormatProfile::zPrice, &LogFormatProfile::zPriceS};
}

std::array<qint32 LogFormatProfile::*, kLogFieldCount> lengthFields()
{
    return {&LogFormatProfile::lData, &LogFormatProfile::lTime, &LogFormatProfile::lType,
            &LogFormatProfile::lDir,  &LogFormatProfile::lNum,  &LogFormatProfile::lLen,
            &LogFormatProfile::lPrice, &LogFormatProfile::lPriceS};
}

qint32 toWholeNumber(const QString &text)
{
    if (const std::optional<qint32> n = parseWholeNumber(text))
        return *n;
    throw SettingsError(QStringLiteral("'%1' is not a valid integer value").arg(text));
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
    return import::readWholeNumber(text);
}

void loadEditState(SettingsStore &store, SettingsEditState &state)
{
    RegistryKey key(store);
    if (key.openKey(kSettingsKey, false)) {
        state.logFolder = key.readString(QStringLiteral("DP"));
        state.fileMask = key.readString(QStringLiteral("FF"));
        if (key.valueExists(QStringLiteral("OperGSM"))) {
            // Choosing the stored operator applies no preset: the stored
            // fields are shown as they are.
            const QString oper = key.readString(QStringLiteral("OperGSM"));
            state.operGSM = findPreset(oper) ? oper : QString();
            state.telStr = key.readString(QStringLiteral("TelStr"));
            state.razdelit = key.readString(QStringLiteral("Razdelit"));
            for (int i = 0; i < kLogFieldCount; ++i)
                state.positions[i] = QString::number(key.readInteger(positionNames().at(i)));
            for (int i = 0; i < kLogFieldCount; ++i)
                state.lengths[i] = QString::number(key.readInteger(lengthNames().at(i)));
            state.pozTel = QString::number(key.readInteger(QStringLiteral("PozTel")));
            state.lTel = QString::number(key.readInteger(QStringLiteral("LTel")));
            state.fDate = key.readString(QStringLiteral("fDate"));
            state.fTime = key.readString(QStringLiteral("fTime"));
            state.fCall = key.readString(QStringLiteral("fCall"));
            state.fPrice = key.readString(QStringLiteral("fPrice"));
            state.fieldType = fieldTypeChoice(key.readInteger(QStringLiteral("FieldType")));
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

void saveEditState(SettingsStore &store, const SettingsEditState &state, CurrentSettings &current)
{
    RegistryKey key(store);
    if (key.openKey(kSettingsKey, true)) {
        key.writeString(QStringLiteral("DP"), state.logFolder);
        key.writeString(QStringLiteral("FF"), state.fileMask);

        current.logFolder = state.logFolder;
        current.fileMask = state.fileMask;
        LogFormatProfile &p = current.profile;
        p.operGSM = state.operGSM;

        // Field by field: a text that is no number stops here, with the
        // fields before it already taken.
        const auto positions = positionFields();
        const auto lengths = lengthFields();
        for (int i = 0; i < kLogFieldCount; ++i)
            p.*positions[i] = toWholeNumber(state.positions[i]);
        p.razdelit = state.razdelit;
        p.telStr = state.telStr;
        for (int i = 0; i < kLogFieldCount; ++i)
            p.*lengths[i] = toWholeNumber(state.lengths[i]);
        p.pozTel = toWholeNumber(state.pozTel);
        p.lTel = toWholeNumber(state.lTel);
        p.fDate = state.fDate;
        p.fTime = state.fTime;
        p.fCall = state.fCall;
        p.fPrice = state.fPrice;
        p.fieldType = state.fieldType;

        current.typeMap = limitMapTexts(state.typeList);

        key.writeString(QStringLiteral("OperGSM"), p.operGSM);
        key.writeString(QStringLiteral("Razdelit"), p.razdelit);
        key.writeString(QStringLiteral("TelStr"), p.telStr);
        for (int i = 0; i < kLogFieldCount; ++i)
            key.writeInteger(positionNames().at(i), p.*positions[i]);
        for (int i = 0; i < kLogFieldCount; ++i)
            key.writeInteger(lengthNames().at(i), p.*lengths[i]);
        key.writeString(QStringLiteral("fDate"), p.fDate);
        key.writeString(QStringLiteral("fTime"), p.fTime);
        key.writeString(QStringLiteral("fPrice"), p.fPrice);
        key.writeString(QStringLiteral("fCall"), p.fCall);
        key.writeInteger(QStringLiteral("FieldType"), p.fieldType);
        key.writeInteger(QStringLiteral("PozTel"), p.pozTel);
        key.writeInteger(QStringLiteral("LTel"), p.lTel);
        key.closeKey();
    }

    // The map is rewritten whole, with the full texts and no gaps.
    store.deleteKey(kTypeStrKey);
    if (!key.openKey(kTypeStrKey, true))
        return;
    for (qsizetype i = 0; i < state.typeList.size(); ++i) {
        const CallTypePair &pair = state.typeList.at(i);
        key.writeString(QStringLiteral("Param%1").arg(i), pair.typeName);
        key.writeString(QStringLiteral("Val%1").arg(i), pair.logText);
    }
    key.closeKey();
}

} // namespace telvoro
