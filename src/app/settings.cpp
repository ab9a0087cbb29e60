#include "app/settings.h"

namespace telvoro {

void readProfile(RegistryKey &key, LogFormatProfile &p)
{
    p.operGSM = key.readString(QStringLiteral("OperGSM"));
    p.telStr = key.readString(QStringLiteral("TelStr"));
    p.razdelit = key.readString(QStringLiteral("Razdelit"));
    p.zData = key.readInteger(QStringLiteral("zData"));
    p.zTime = key.readInteger(QStringLiteral("zTime"));
    p.zType = key.readInteger(QStringLiteral("zType"));
    p.zDir = key.readInteger(QStringLiteral("zDir"));
    p.zNum = key.readInteger(QStringLiteral("zNum"));
    p.zLen = key.readInteger(QStringLiteral("zLen"));
    p.zPrice = key.readInteger(QStringLiteral("zPrice"));
    p.zPriceS = key.readInteger(QStringLiteral("zPriceS"));
    p.lData = key.readInteger(QStringLiteral("lData"));
    p.lTime = key.readInteger(QStringLiteral("lTime"));
    p.lType = key.readInteger(QStringLiteral("lType"));
    p.lDir = key.readInteger(QStringLiteral("lDir"));
    p.lNum = key.readInteger(QStringLiteral("lNum"));
    p.lLen = key.readInteger(QStringLiteral("lLen"));
    p.lPrice = key.readInteger(QStringLiteral("lPrice"));
    p.lPriceS = key.readInteger(QStringLiteral("lPriceS"));
    p.fDate = key.readString(QStringLiteral("fDate"));
    p.fTime = key.readString(QStringLiteral("fTime"));
    p.fPrice = key.readString(QStringLiteral("fPrice"));
    p.fCall = key.readString(QStringLiteral("fCall"));
    p.fieldType = key.readInteger(QStringLiteral("FieldType"));
    p.pozTel = key.readInteger(QStringLiteral("PozTel"));
    p.lTel = key.readInteger(QStringLiteral("LTel"));
}

void readTypeStrPairs(RegistryKey &key, const std::function<void(const CallTypePair &)> &add)
{
    for (int n = 0;; ++n) {
        const QString param = QStringLiteral("Param%1").arg(n);
        if (!key.valueExists(param))
            break;
        add({key.readString(param), key.readString(QStringLiteral("Val%1").arg(n))});
    }
}

CallTypeMap limitMapTexts(const CallTypeMap &map)
{
    CallTypeMap out;
    out.reserve(map.size());
    for (const CallTypePair &pair : map)
        out.append({pair.typeName.left(kMapTextLimit), pair.logText.left(kMapTextLimit)});
    return out;
}

QString qtDateFormat(const QString &profileFormat)
{
    QString out;
    for (QChar c : profileFormat) {
        switch (c.toLower().unicode()) {
        case u'd': out += u'd'; break;
        case u'm': out += u'M'; break;
        case u'y': out += u'y'; break;
        default:
            // Anything else stands as it is, quoted so Qt takes it literally.
            out += c.isLetter() ? QStringLiteral("'%1'").arg(c) : QString(c);
        }
    }
    return out;
}

void LoadSettings(SettingsStore &store, ReportOptions &options, CurrentSettings &current)
{
    RegistryKey key(store);
    if (key.openKey(kSettingsKey, false)) {
        options.dateBn = key.readDateTime(QStringLiteral("DB"));
        options.dateEd = key.readDateTime(QStringLiteral("DE"));
        if (key.valueExists(QStringLiteral("Abon")))
            options.abon = key.readBool(QStringLiteral("Abon"));
        if (key.valueExists(QStringLiteral("Balans")))
            options.balansSum = key.readBool(QStringLiteral("Balans"));
        if (key.valueExists(QStringLiteral("Sprav")))
            options.spravSum = key.readBool(QStringLiteral("Sprav"));
        // The stored choice only ever shows the flat list; it never hides it.
        if (key.valueExists(QStringLiteral("TypeList")) && key.readBool(QStringLiteral("TypeList")))
            options.usersBoxVisible = true;
        current.logFolder = key.readString(QStringLiteral("DP"));
        current.fileMask = key.readString(QStringLiteral("FF"));
        if (key.valueExists(QStringLiteral("OperGSM")))
            readProfile(key, current.profile);
        key.closeKey();
    } else if (key.openKey(kSettingsKey, true)) {
        // First start: the pickers' values and an empty log location.
        key.writeDateTime(QStringLiteral("DB"), options.dateBn);
        key.writeDateTime(QStringLiteral("DE"), options.dateEd);
        key.writeString(QStringLiteral("DP"), QString());
        key.writeString(QStringLiteral("FF"), QStringLiteral("calls*.txt"));
        key.closeKey();
    }

    if (key.openKey(kTypeStrKey, false)) {
        current.typeMap.clear();
        // Pairs are applied one by one, so a failure keeps those read before it.
        readTypeStrPairs(key, [&](const CallTypePair &pair) {
            current.typeMap.append({pair.typeName.left(kMapTextLimit), pair.logText.left(kMapTextLimit)});
        });
        key.closeKey();
    }
}

void SaveReportOptions(SettingsStore &store, const ReportOptions &options)
{
    RegistryKey key(store);
    if (!key.openKey(kSettingsKey, true))
        return;
    key.writeDateTime(QStringLiteral("DB"), options.dateBn);
    key.writeDateTime(QStringLiteral("DE"), options.dateEd);
    key.writeBool(QStringLiteral("Abon"), options.abon);
    key.writeBool(QStringLiteral("Balans"), options.balansSum);
    key.writeBool(QStringLiteral("Sprav"), options.spravSum);
    key.writeBool(QStringLiteral("TypeList"), options.usersBoxVisible);
    key.closeKey();
}

} // namespace telvoro
