/*
 * Moves the program's settings between a SettingsStore and the structures used at run time,
 * through RegistryKey objects opened on that store. Loading takes the report options, log location
 * and profile from one key and the call type pairs from another, and writes starting values when
 * the first key cannot be opened. Profile values go through withLayoutValue, which hands the
 * matching member to a lambda, and the member's type then selects the read or write overload. Read
 * and write groups make several accesses act on one state of the file or end in one replace of it.
 */
#include "base/settings.h"

namespace telvoro {

namespace {

using V = SettingValue;

// The order loadSettings reads the profile in: a failing value leaves those
// before it applied.
constexpr std::array kProfileReadOrder = {
    V::OperGSM,       V::TelStr,        V::Razdelit,      positionValue(0), positionValue(1), positionValue(2),
    positionValue(3), positionValue(4), positionValue(5), positionValue(6), positionValue(7), lengthValue(0),
    lengthValue(1),   lengthValue(2),   lengthValue(3),   lengthValue(4),   lengthValue(5),   lengthValue(6),
    lengthValue(7),   V::FDate,         V::FTime,         V::FPrice,        V::FCall,         V::FieldType,
    V::PozTel,        V::LTel,
};

void read(RegistryKey &key, SettingValue value, QString &into)
{
    // A text member can also stand for a value stored as an integer, which is turned into decimal
    // text: a stored 12 is read as "12".
    if (storedType(value) == StoredType::String)
        into = key.readString(valueName(value));
    else
        into = QString::number(key.readInteger(valueName(value)));
}

void read(RegistryKey &key, SettingValue value, qint32 &into)
{
    into = key.readInteger(valueName(value));
}

void write(RegistryKey &key, SettingValue value, const QString &text)
{
    key.writeString(valueName(value), text);
}

void write(RegistryKey &key, SettingValue value, qint32 number)
{
    key.writeInteger(valueName(value), number);
}

} // namespace

void readLayoutValue(RegistryKey &key, SettingValue value, LogLayout<qint32> &layout)
{
    // The lambda is generic because members differ in type; overload resolution on the member
    // picks the text or the number form of read().
    withLayoutValue(
        value, [&](auto &member) { read(key, value, member); }, layout);
}

void readLayoutValue(RegistryKey &key, SettingValue value, LogLayout<QString> &layout)
{
    withLayoutValue(
        value, [&](auto &member) { read(key, value, member); }, layout);
}

void readProfile(RegistryKey &key, LogFormatProfile &profile)
{
    for (const SettingValue value : kProfileReadOrder)
        readLayoutValue(key, value, profile);
}

void writeProfile(RegistryKey &key, const LogFormatProfile &profile)
{
    // Goes by enum order, unlike reading, so each value from kFirstProfileValue up to the last
    // must have a member in the profile.
    for (int i = int(kFirstProfileValue); i < kSettingValueCount; ++i) {
        const SettingValue value = SettingValue(i);
        withLayoutValue(
            value, [&](const auto &member) { write(key, value, member); }, profile);
    }
}

void readTypeStrPairs(RegistryKey &key, const std::function<void(const CallTypePair &)> &add)
{
    // Pairs are numbered from 0 without gaps, and the first missing type name ends the list: with
    // names 0, 1 and 3 stored, pair 3 is not reached.
    for (int n = 0;; ++n) {
        const QString param = typeNameValueName(n);
        if (!key.valueExists(param))
            break;
        add({key.readString(param), key.readString(logTextValueName(n))});
    }
}

void writeTypeStrPairs(RegistryKey &key, const CallTypeMap &pairs)
{
    // Writes only the numbers it has. Two pairs written over five leave 2, 3 and 4 in place for
    // readTypeStrPairs() to find, so a caller storing a shorter map has to empty the key first.
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        key.writeString(typeNameValueName(int(i)), pairs.at(i).typeName);
        key.writeString(logTextValueName(int(i)), pairs.at(i).logText);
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
        // Case is ignored in the profile but matters to Qt, where "MM" is the month and "mm" the
        // minutes: "DD.MM.YYYY" becomes "dd.MM.yyyy".
        switch (c.toLower().unicode()) {
        case u'd':
            out += u'd';
            break;
        case u'm':
            out += u'M';
            break;
        case u'y':
            out += u'y';
            break;
        default:
            // Anything else stands as it is, quoted so Qt takes it literally.
            out += c.isLetter() ? QStringLiteral("'%1'").arg(c) : QString(c);
        }
    }
    return out;
}

void loadSettings(SettingsStore &store, ReportOptions &options, CurrentSettings &current)
{
    const auto name = [](SettingValue value) -> const QString & { return valueName(value); };
    // One state of the file for the whole load, though another program saves.
    const SettingsReadGroup snapshot(store);
    RegistryKey key(store);
    if (key.openKey(kSettingsKey, false)) {
        options.from = key.readDateTime(name(V::DB));
        options.to = key.readDateTime(name(V::DE));
        // The flags are read only when present, so a missing one leaves the caller's default. This
        // matters after a first start, which stores the dates, folder and mask but no flags.
        if (key.valueExists(name(V::Abon)))
            options.abon = key.readBool(name(V::Abon));
        if (key.valueExists(name(V::Balans)))
            options.countBalancePrice = key.readBool(name(V::Balans));
        if (key.valueExists(name(V::Sprav)))
            options.countReferencePrice = key.readBool(name(V::Sprav));
        // The stored choice only ever shows the flat list; it never hides it.
        if (key.valueExists(name(V::TypeList)) && key.readBool(name(V::TypeList)))
            options.usersBoxVisible = true;
        current.logFolder = key.readString(name(V::DP));
        current.fileMask = key.readString(name(V::FF));
        // The presence of this one value stands for the whole profile; without it the profile in
        // current stays as it was.
        if (key.valueExists(name(V::OperGSM)))
            readProfile(key, current.profile);
        key.closeKey();
    } else {
        // First start: the pickers' values and an empty log location, in
        // one replace of the file.
        SettingsWriteGroup writes(store);
        // The second argument lets the key be created, where the attempt above only looked for it.
        if (key.openKey(kSettingsKey, true)) {
            key.writeDateTime(name(V::DB), options.from);
            key.writeDateTime(name(V::DE), options.to);
            key.writeString(name(V::DP), QString());
            key.writeString(name(V::FF), QStringLiteral("calls*.txt"));
            key.closeKey();
        }
        // Ends the group with the actual save, so a failure to store can surface from here.
        writes.store();
    }

    // The map is cleared only once the key has opened; without the key the caller's pairs remain.
    if (key.openKey(kTypeStrKey, false)) {
        current.typeMap.clear();
        // Pairs are applied one by one, so a failure keeps those read before it.
        readTypeStrPairs(key, [&](const CallTypePair &pair) {
            // Texts are cut as they arrive, to the same limit as in limitMapTexts(), since no
            // complete map exists yet to pass to it.
            current.typeMap.append({pair.typeName.left(kMapTextLimit), pair.logText.left(kMapTextLimit)});
        });
        key.closeKey();
    }
}

QString readDatabaseConnInfo(SettingsStore &store)
{
    RegistryKey key(store);
    // Opened without creating, so asking leaves the store unchanged. A missing key and a missing
    // value both give an empty string.
    if (!key.openKey(kSettingsKey, false))
        return {};
    QString connInfo;
    if (key.valueExists(valueName(V::DBConn)))
        connInfo = key.readString(valueName(V::DBConn));
    key.closeKey();
    return connInfo;
}

void saveReportOptions(SettingsStore &store, const ReportOptions &options)
{
    SettingsWriteGroup writes(store); // one replace of the file for all six
    RegistryKey key(store);
    if (!key.openKey(kSettingsKey, true))
        return;
    key.writeDateTime(valueName(V::DB), options.from);
    key.writeDateTime(valueName(V::DE), options.to);
    key.writeBool(valueName(V::Abon), options.abon);
    key.writeBool(valueName(V::Balans), options.countBalancePrice);
    key.writeBool(valueName(V::Sprav), options.countReferencePrice);
    // A stored false has no effect on the next load, which acts only on true.
    key.writeBool(valueName(V::TypeList), options.usersBoxVisible);
    key.closeKey();
    // The key is closed first, then the group stores all the values together.
    writes.store();
}

} // namespace telvoro
