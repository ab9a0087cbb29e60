#pragma once

#include "base/settingsschema.h"
#include "base/settingsstore.h"

#include <QList>
#include <QString>

#include <functional>

namespace telvoro {

// Texts longer than this are cut when they enter the current map.
constexpr int kMapTextLimit = 100;

// How one operator's log file is laid out. Each field has the name of its
// stored value; the position and length of each log field stand in fields.
using LogFormatProfile = LogLayout<qint32>;

// One (type name, log text) pair of the call-type map.
struct CallTypePair
{
    QString typeName;
    QString logText;
    bool operator==(const CallTypePair &) const = default;
};

// The ordered call-type map; the order decides which pair wins.
using CallTypeMap = QList<CallTypePair>;

// The application's current settings, held once and handed to the import and
// the settings dialog.
struct CurrentSettings
{
    QString logFolder; // DP
    QString fileMask;  // FF
    LogFormatProfile profile;
    CallTypeMap typeMap;
};

// The report options of the main window, as loadSettings and
// saveReportOptions move them between the store and the controls.
struct ReportOptions
{
    double from = 37895.0; // DB: the first day, 1 October 2003
    double to = 37925.0;   // DE: the last day, 31 October 2003
    bool abon = false;
    bool countBalancePrice = false;  // Balans
    bool countReferencePrice = true; // Sprav
    bool usersBoxVisible = false;
};

// Reads the store into the report options, the current settings and the map.
// A store changed by hand so that a value has the wrong type or is missing
// throws SettingsError; what was read before stays applied.
void loadSettings(SettingsStore &store, ReportOptions &options, CurrentSettings &current);

// The stored base (DBConn): a server's connection string, or empty for the
// table files when none is stored. Read as stored; a string that holds a
// password is refused where it would be used (db::pg::Connection).
QString readDatabaseConnInfo(SettingsStore &store);

// Writes DB, DE, Abon, Balans, Sprav and TypeList.
void saveReportOptions(SettingsStore &store, const ReportOptions &options);

// Reads the profile values (OperGSM … LTel) from an open key, in the order
// the store is read: throws SettingsError as loadSettings does.
void readProfile(RegistryKey &key, LogFormatProfile &profile);
// Writes the profile values to an open key in their stored order.
void writeProfile(RegistryKey &key, const LogFormatProfile &profile);

// Reads one profile value from an open key as it is stored, into the
// profile, or as its text into the dialog's editing state.
void readLayoutValue(RegistryKey &key, SettingValue value, LogLayout<qint32> &layout);
void readLayoutValue(RegistryKey &key, SettingValue value, LogLayout<QString> &layout);

// Reads the TypeStr pairs Param0/Val0, Param1/Val1 … from an open key and
// hands each to add as it is read, whole; the first missing ParamN ends them,
// a missing ValN reads as the empty text.
void readTypeStrPairs(RegistryKey &key, const std::function<void(const CallTypePair &)> &add);
// Writes the pairs to an open key as Param0/Val0, Param1/Val1 …, whole.
void writeTypeStrPairs(RegistryKey &key, const CallTypeMap &pairs);

// A date format in the profile's notation ("dd.mm.yyyy") as a Qt display
// format ("dd.MM.yyyy"); empty for an empty one.
QString qtDateFormat(const QString &profileFormat);

// A copy of the map with every text cut to kMapTextLimit characters.
CallTypeMap limitMapTexts(const CallTypeMap &map);

} // namespace telvoro
