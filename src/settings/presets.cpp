/*
 * Holds the built-in operator layouts as fixed data and copies a chosen one into the settings
 * dialog's editing state. The list is built once, on first use, and both the name list and the
 * lookup by name read that one list, so a name offered to the user is also one the lookup finds.
 * Applying a preset goes through the lookup, resets part of the state first, and then writes
 * numbers as text, because the state holds control texts that are converted later. Nothing here
 * touches the settings store.
 */
#include "settings/presets.h"

namespace telvoro::settings {

namespace {

// Each pair is the call type's name first, then the beginning of the log text that it stands for.
// A name may recur with several texts, as "Роуминг" does here, but the order of the pairs is part
// of the data and must survive edits.
CallTypeMap kyivstarPairs()
{
    return {
        {QStringLiteral("Город исход."), QStringLiteral("Исходящий междугородный")},
        {QStringLiteral("Город исход."), QStringLiteral("П.адр.")},
        {QStringLiteral("Локальный исход."), QStringLiteral("Исходящий локальный")},
        // The operator writes two spaces before "GSM" in these two texts.
        {QStringLiteral("Мобильный исход."), QStringLiteral("Исходящий  GSM-GSM")},
        {QStringLiteral("Корпорация исход."), QStringLiteral("SPG - Исходящий  GSM-GSM")},
        // The longer incoming texts stand before the bare "Входящий": the
        // first pair that a log text begins with wins.
        {QStringLiteral("Мобильн. вход."), QStringLiteral("Входящий GSM-GSM")},
        {QStringLiteral("SMS-ка"), QStringLiteral("Исходящий SM")},
        {QStringLiteral("SMS-ка"), QStringLiteral("Входящий SM")},
        {QStringLiteral("Город вход."), QStringLiteral("Входящий")},
        {QStringLiteral("Международ. исход."), QStringLiteral("Исходящий международный")},
        {QStringLiteral("Роуминг"), QStringLiteral("Вызов к роумеру")},
        {QStringLiteral("Роуминг"), QStringLiteral("Телефония")},
    };
}

// Shared by both UMC layouts, which differ in how a line is cut into fields but not in their call
// type codes.
CallTypeMap umcPairs()
{
    // Names used by several pairs are spelled once here, so that all their codes carry exactly the
    // same name.
    const QString local = QStringLiteral("Локальный исход.");
    const QString corporate = QStringLiteral("Корпорация исход.");
    const QString mobileIn = QStringLiteral("Мобильн. вход.");
    const QString international = QStringLiteral("Международ. исход.");
    const QString roaming = QStringLiteral("Роуминг");
    return {
        {QStringLiteral("Город исход."), QStringLiteral("GOUKR")},
        {local, QStringLiteral("GOUM1")},
        {local, QStringLiteral("GSHN2")},
        {local, QStringLiteral("GPRSU")},
        {local, QStringLiteral("GWAP")},
        {QStringLiteral("Мобильный исход."), QStringLiteral("GOUMC")},
        {corporate, QStringLiteral("GC")},
        {corporate, QStringLiteral("GV")},
        {QStringLiteral("Город вход."), QStringLiteral("GINS")},
        {mobileIn, QStringLiteral("GINm")}, // lower-case m, as the operator writes it
        {mobileIn, QStringLiteral("GDD")},
        {international, QStringLiteral("GCIS")},
        {international, QStringLiteral("GE01")},
        {international, QStringLiteral("GA02")},
        {QStringLiteral("SMS-ка"), QStringLiteral("1 Msg")},
        {roaming, QStringLiteral("VNMVI")},
        {roaming, QStringLiteral("CAF")},
        {roaming, QStringLiteral("GBROR")},
        {roaming, QStringLiteral("GBRVF")},
        {roaming, QStringLiteral("GBRME")},
        {roaming, QStringLiteral("GBRCN")},
        {roaming, QStringLiteral("AUTMM")},
        {roaming, QStringLiteral("NLDPN")},
        {roaming, QStringLiteral("TURIS")},
        {roaming, QStringLiteral("THAAS")},
    };
}

// In each fields table the entries run date, time, type, direction, number, duration, balance
// price, reference price; each entry is a position and a length. The order must stay the same in
// all presets, since applyPreset copies by index.
QList<OperatorPreset> makePresets()
{
    OperatorPreset kyivstar;
    kyivstar.operGSM = QStringLiteral("Киевстар");
    // 0 means delimited: positions are field numbers counted from 1 and the lengths stay 0. 1
    // means fixed columns, where both numbers count.
    kyivstar.fieldType = 0;
    kyivstar.fieldDelimiter = QStringLiteral(";");
    kyivstar.telStr = QStringLiteral("Тел./");
    kyivstar.phonePosition = 8;
    kyivstar.lTel = 7;
    // Date and time share the first field.
    kyivstar.fields = {{{{1, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}}};
    kyivstar.fDate = QStringLiteral("dd.mm.yyyy");
    kyivstar.fTime = QStringLiteral("hh:mm:ss");
    kyivstar.fCall = QStringLiteral("sssss");
    // The decimal comma here does not clash with the ";" that separates the fields.
    kyivstar.fPrice = QStringLiteral("xxx,xx");
    kyivstar.fileMask = kKyivstarMask;
    kyivstar.pairs = kyivstarPairs();

    OperatorPreset umcDelimited;
    umcDelimited.operGSM = QStringLiteral("UMC (с разд.)");
    umcDelimited.fieldType = 0;
    umcDelimited.fieldDelimiter = QStringLiteral(",");
    umcDelimited.telStr = QStringLiteral("Моб.номер:");
    umcDelimited.phonePosition = 40;
    umcDelimited.lTel = 7;
    // One field serves as balance and as reference price.
    umcDelimited.fields = {{{{7, 0}, {8, 0}, {6, 0}, {4, 0}, {5, 0}, {9, 0}, {10, 0}, {10, 0}}}};
    umcDelimited.fDate = QStringLiteral("dd.mm.yyyy");
    umcDelimited.fTime = QStringLiteral("hh:mm:ss");
    umcDelimited.fCall = QStringLiteral("hh:mm:ss");
    // Decimals take a point, as the comma already separates this layout's fields.
    umcDelimited.fPrice = QStringLiteral("xxx.xx");
    umcDelimited.fileMask = kUmcMask;
    umcDelimited.pairs = umcPairs();

    OperatorPreset umcFixed;
    umcFixed.operGSM = QStringLiteral("UMC (без разд.)");
    // Here a position is the first column, counted from 1: {59, 10} covers columns 59 to 68, as 59
    // + 10 - 1 = 68.
    umcFixed.fieldType = 1;
    umcFixed.fieldDelimiter = QString();
    umcFixed.telStr = QStringLiteral("Моб.номер:");
    umcFixed.phonePosition = 40;
    umcFixed.lTel = 7;
    // Columns left to right: direction 17–35, number 36–50, type 52–56,
    // date 59–68, time 72–79, duration 81–88, reference price 90–99,
    // balance price 101–110.
    umcFixed.fields = {{{{59, 10}, {72, 8}, {52, 5}, {17, 19}, {36, 15}, {81, 8}, {101, 10}, {90, 10}}}};
    umcFixed.fDate = QStringLiteral("dd.mm.yyyy");
    umcFixed.fTime = QStringLiteral("hh:mm:ss");
    umcFixed.fCall = QStringLiteral("hh:mm:ss");
    umcFixed.fPrice = QStringLiteral("xxx.xx");
    // Both UMC presets use one mask, so the mask alone does not tell which of the two was chosen.
    umcFixed.fileMask = kUmcMask;
    umcFixed.pairs = umcPairs();

    return {kyivstar, umcDelimited, umcFixed};
}

} // namespace

const QList<OperatorPreset> &operatorPresets()
{
    // Built on the first call and never changed afterwards, so references to the list and pointers
    // from findPreset stay valid until static objects are destroyed at exit.
    static const QList<OperatorPreset> presets = makePresets();
    return presets;
}

QStringList operatorNames()
{
    QStringList names;
    for (const OperatorPreset &preset : operatorPresets())
        names << preset.operGSM;
    return names;
}

const OperatorPreset *findPreset(const QString &name)
{
    // Iterates by reference: the address returned must be that of the element in the static list,
    // not of a loop copy.
    for (const OperatorPreset &preset : operatorPresets()) {
        // The comparison is exact, including case and blanks. loadEditState relies on this too: a
        // stored operator name that fails it is shown as no choice.
        if (preset.operGSM == name)
            return &preset;
    }
    return nullptr;
}

// Does not set state.operGSM, so recording the chosen name is left to the caller.
void applyPreset(const QString &name, SettingsEditState &state)
{
    // The two resets come before the lookup because they also hold for an unknown name. They clear
    // leftovers too: going from fixed columns to a delimited preset turns a date length of "10"
    // back into "0".
    state.typeList.clear();
    for (FieldPlace<QString> &field : state.fields)
        field.length = QStringLiteral("0");

    const OperatorPreset *preset = findPreset(name);
    if (!preset)
        return;

    state.fieldType = preset->fieldType;
    state.fieldDelimiter = preset->fieldDelimiter;
    state.telStr = preset->telStr;
    state.fieldChecks.fill(true);
    // QString::number gives plain digits without group separators, whatever the locale, so the
    // save can read the text back as a whole number.
    for (int i = 0; i < kLogFieldCount; ++i)
        state.fields[i].position = QString::number(preset->fields[i].position);
    state.fDate = preset->fDate;
    state.fTime = preset->fTime;
    state.fCall = preset->fCall;
    state.fPrice = preset->fPrice;
    state.phonePosition = QString::number(preset->phonePosition);
    state.lTel = QString::number(preset->lTel);
    // The delimited layouts keep the "0" lengths set above.
    if (preset->fieldType == 1) {
        for (int i = 0; i < kLogFieldCount; ++i)
            state.fields[i].length = QString::number(preset->fields[i].length);
    }
    // Replaces the list in the preset's order, which decides the match when one text begins
    // another.
    state.typeList = preset->pairs;
    state.fileMask = preset->fileMask;
}

// Every name used in the preset pairs above is in this list; a new name in a pair needs an entry
// here as well, or the dialog's type list would not offer it.
const QStringList &callTypeChoices()
{
    static const QStringList names = {
        QStringLiteral("Город исход."),      QStringLiteral("Мобильный исход."), QStringLiteral("Международ. исход."),
        QStringLiteral("Корпорация исход."), QStringLiteral("Мобильн. вход."),   QStringLiteral("Город вход."),
        QStringLiteral("Роуминг"),           QStringLiteral("SMS-ка"),           QStringLiteral("Локальный исход."),
    };
    return names;
}

} // namespace telvoro::settings
