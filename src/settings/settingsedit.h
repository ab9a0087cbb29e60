#pragma once

#include "base/settings.h"
#include "base/settingsstore.h"

#include <QString>

#include <array>
#include <optional>

namespace telvoro::settings {

// The mask the settings dialog starts with, and the one of its "KS" button.
inline const QString kKyivstarMask = QStringLiteral("calls*.txt");
// The mask of its "UMC" button.
inline const QString kUmcMask = QStringLiteral("UMC*.*");

// What the settings dialog holds while it is edited: every value as the text
// of its control. Nothing is converted until the save. The layout's members
// are: operGSM (the operator list: one of the operator names, or empty when
// none is chosen), fieldType (the field-type choice: index of the chosen
// item, -1 when none is), telStr (the phone line's marker), phonePosition,
// lTel (the phone number's length), fieldDelimiter, fields (each log field's
// position and length), fDate … fPrice (the formats).
struct SettingsEditState : LogLayout<QString>
{
    QString logFolder;                // DP
    QString fileMask = kKyivstarMask; // FF
    QString databaseConnInfo;         // the base's connection string (DBConn); empty: the table files
    PerLogField<bool> fieldChecks{};  // the log fields' boxes, shown only
    CallTypeMap typeList;             // the rows of the call-type list (TypeStr), texts whole

    bool operator==(const SettingsEditState &) const = default;
};

// The number of items of the field-type choice; a stored index beyond them
// chooses the last, one below -1 chooses none.
constexpr int kFieldTypeCount = 2;

// Reads DP, FF, DBConn, the profile and the TypeStr pairs from the store into a fresh
// editing state. A store without the settings key leaves the state as it is;
// the profile is read only when OperGSM exists; an operator name that is none
// of the three leaves no operator chosen. A value of the wrong type, or a
// missing profile integer, throws SettingsError: the fields read before it
// stay in the state and the call-type list stays as it was. A stored DBConn
// that holds a password (or does not read) is not taken into the state: it is
// never shown, and the next save replaces it.
void loadEditState(SettingsStore &store, SettingsEditState &state);

// Saves the editing state: DP, FF and DBConn, the current log folder, mask and
// operator name, then each profile field into current.profile in turn, the
// current map, the stored profile, and the TypeStr subkey rewritten with the
// whole texts. A numeric text that is not a whole number throws SettingsError
// "'%s' is not a valid integer value" at that field, with everything taken
// before it already applied; a failed write throws "Failed to set data for '%s'".
// When the settings key cannot be opened only the TypeStr subkey is written.
// A connection string that holds a password, or does not read, is refused
// first (SettingsError saying so) and nothing is written.
void saveEditState(SettingsStore &store, const SettingsEditState &state, CurrentSettings &current);

// The message the save would stop with at the first numeric text that is
// not a whole number; none when the whole layout converts. Changes nothing.
std::optional<QString> firstUnconvertibleText(const SettingsEditState &state);

// The log layout and call-type map the editing state would be saved as, as
// the import would then read with them; nothing is stored.
struct EditedLayout
{
    LogFormatProfile profile;
    CallTypeMap map;
};
// Throws SettingsError with the save's message at the first numeric text
// that is not a whole number.
EditedLayout editedLayout(const SettingsEditState &state);

// The whole-number reading of the save: leading blanks, an optional sign and
// decimal digits, nothing after them, within 32 bits. None otherwise.
std::optional<qint32> parseWholeNumber(const QString &text);

// A connection string made ready to be stored as DBConn: blanks around it
// dropped. A string that holds a password or does not read is refused with a
// SettingsError saying so (the string itself is never part of the message).
QString checkedDatabaseConnInfo(const QString &connInfo);

} // namespace telvoro::settings
