#pragma once

#include "base/settings.h"
#include "settings/settingsedit.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace telvoro::settings {

// One of the built-in log layouts offered by the settings dialog's operator
// list: its operGSM is the list entry, saved as OperGSM.
struct OperatorPreset : LogFormatProfile
{
    QString fileMask; // FF
    CallTypeMap pairs;
};

// The three presets in the order of the operator list: "Киевстар",
// "UMC (с разд.)", "UMC (без разд.)".
const QList<OperatorPreset> &operatorPresets();
QStringList operatorNames();
// The preset whose name equals name exactly; null when none does.
const OperatorPreset *findPreset(const QString &name);

// What choosing an operator does to the dialog's editing state: the call-type
// list is emptied and the eight lengths become "0"; then, when name is one of
// the presets, its values are written in as plain decimal texts, the eight
// field check boxes are checked and its pairs and mask are put in. With any
// other name (none chosen) nothing else changes.
void applyPreset(const QString &name, SettingsEditState &state);

// The nine call type names as the dialog's type list offers them.
const QStringList &callTypeChoices();

} // namespace telvoro::settings
