#include "cli/cli.h"

#include "base/settings.h"
#include "base/datetime.h"
#include "db/postgres.h"
#include "import/logfiles.h"
#include "import/logsample.h"
#include "settings/layoutdetect.h"
#include "settings/presets.h"
#include "settings/settingsedit.h"

#include <QDir>

#include <cstring>

namespace telvoro::cli {

namespace {

// Booleans and date-times are known as such from the settings' schema: the
// store itself only knows DWORD and binary.
bool storedAs(const QString &name, StoredType type)
{
    const std::optional<SettingValue> value = findSettingValue(name);
    return value && storedType(*value) == type;
}

QString describe(const QString &name, const RegValue &v)
{
    switch (RegType(v.type)) {
    case RegType::String:
    case RegType::ExpandString:
        // A connection string put there by hand may carry a password: such a
        // one is named, not printed.
        if (findSettingValue(name) == SettingValue::DBConn) {
            if (const QString problem = db::pg::connInfoProblem(v.text); !problem.isEmpty())
                return QStringLiteral("строка     (не показана и не используется: %1)").arg(problem);
        }
        return QStringLiteral("строка     \"%1\"").arg(v.text);
    case RegType::DWord:
        if (storedAs(name, StoredType::Boolean))
            return QStringLiteral("логическое %1").arg(v.dword ? QStringLiteral("да") : QStringLiteral("нет"));
        return QStringLiteral("целое      %1").arg(qint32(v.dword));
    case RegType::Binary:
        if (storedAs(name, StoredType::DateTime) && v.data.size() == 8) {
            double days;
            std::memcpy(&days, v.data.constData(), 8); // stored little-endian, as this machine is
            return QStringLiteral("дата-время %1 (%2)")
                .arg(days, 0, 'g', 15)
                .arg(fromDayCount(days).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        }
        return QStringLiteral("двоичное   %1").arg(QString::fromLatin1(v.data.toHex(',')));
    default:
        return QStringLiteral("тип %1     %2").arg(v.type).arg(QString::fromLatin1(v.data.toHex(',')));
    }
}

void printKey(CliContext &context, const QString &key)
{
    SettingsStore &store = *context.store;
    if (!store.keyExists(key))
        return;
    context.out << "[HKEY_CURRENT_USER\\" << key << "]\n";
    for (const QString &name : store.valueNames(key)) {
        if (const std::optional<RegValue> v = store.value(key, name))
            context.out << "  " << name.leftJustified(9) << ' ' << describe(name, *v) << '\n';
    }
}

// Loads the settings as the program does at start (writing the first-start
// values into an empty store) and prints what the store holds.
int printSettings(CliContext &context)
{
    ReportOptions options;
    loadSettings(*context.store, options, context.app.current);
    context.out << "Файл настроек: " << context.store->path() << '\n';
    context.out << "Таблицы: " << context.dataFolder << '\n';
    printKey(context, kSettingsKey);
    printKey(context, kTypeStrKey);
    return kExitOk;
}

} // namespace

namespace {

QString quotedOperatorNames()
{
    QStringList quoted;
    for (const QString &name : settings::operatorNames())
        quoted << u'"' + name + u'"';
    return quoted.join(QStringLiteral(", "));
}

// Edits the stored settings as the program does: loads them as the settings
// dialog does, applies the operator's preset as choosing it in the operator
// list does, sets the folder and the mask; when the layout then converts
// whole, reads the store as the main window does at start and saves as
// "Сохранить" does, in one replace of the file. Otherwise nothing is written.
void editSettings(CliContext &context, const Arguments &a)
{
    const std::optional<QString> oper = a.value(QStringLiteral("--operator"));
    if (oper && !settings::findPreset(*oper))
        refuseValue(QStringLiteral("параметр --operator"),
                    QStringLiteral("неизвестный оператор '%1'; операторы: %2").arg(*oper, quotedOperatorNames()));

    // The edit is worked out from what is stored before anything is written.
    settings::SettingsEditState state;
    settings::loadEditState(*context.store, state);
    if (oper) {
        state.operGSM = *oper;
        settings::applyPreset(*oper, state);
    }
    if (const std::optional<QString> folder = a.value(QStringLiteral("--folder")))
        state.logFolder = folder->isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(*folder));
    if (const std::optional<QString> mask = a.value(QStringLiteral("--mask")))
        state.fileMask = *mask;
    if (const std::optional<QString> connInfo = a.value(QStringLiteral("--database")))
        state.databaseConnInfo = settings::checkedDatabaseConnInfo(*connInfo); // refused before anything is written
    if (const std::optional<QString> failure = settings::firstUnconvertibleText(state)) {
        // The save would stop part-way; say what is missing instead.
        if (state.operGSM.isEmpty())
            throw CommandError{QStringLiteral("формат лога еще не сохранен: сначала выберите оператора параметром "
                                              "--operator (%1); ничего не сохранено")
                                   .arg(quotedOperatorNames())};
        throw CommandError{
            QStringLiteral("сохраненный формат лога не удается сохранить: %1; ничего не сохранено").arg(*failure)};
    }

    // Read as the main window does at start (so that a new store gets its
    // first-start values), then saved as "Сохранить" does: all of it in one
    // replace of the settings file.
    SettingsWriteGroup writes(*context.store);
    ReportOptions options;
    loadSettings(*context.store, options, context.app.current);
    settings::saveEditState(*context.store, state, context.app.current);
    writes.store();
}

} // namespace

namespace {

// The stored layout as a candidate of the detection, read as the settings
// dialog loads it (nothing is written); none when no layout is stored or
// its numbers do not convert.
std::optional<settings::LayoutCandidate> storedLayout(CliContext &context)
{
    if (!context.store->value(kSettingsKey, valueName(SettingValue::OperGSM)))
        return std::nullopt;
    settings::SettingsEditState state;
    settings::loadEditState(*context.store, state);
    try {
        const settings::EditedLayout layout = settings::editedLayout(state);
        const QString name = state.operGSM.isEmpty() ? QStringLiteral("Сохранённый формат")
                                                     : QStringLiteral("Сохранённый формат (%1)").arg(state.operGSM);
        return settings::LayoutCandidate{name, layout.profile, layout.map, false};
    } catch (const SettingsError &) {
        return std::nullopt;
    }
}

// Prints how well each layout reads the file, best first; changes nothing.
int detectLayout(CliContext &context, const QString &path)
{
    const import::LogSample file = import::readLogSample(path, settings::kDetectionFileLines);
    const settings::LayoutDetection detection =
        settings::detectLayout(file, settings::detectionCandidates(storedLayout(context)));
    const QString shown = import::displayFileName(path);
    if (detection.sampled == 0)
        throw CommandError{
            QStringLiteral("ни один формат не читает файл %1: в нём нет строк, похожих на звонки").arg(shown)};
    for (const settings::LayoutScore &score : detection.ranking)
        context.out << settings::scoreText(score, detection.sampled) << '\n';
    context.out.flush();
    if (!detection.found())
        throw CommandError{QStringLiteral("ни один формат не читает звонки файла %1").arg(shown)};
    const settings::LayoutCandidate &best = detection.ranking.first().candidate;
    if (!context.quiet) {
        if (best.preset)
            context.err << "Применить этот формат: telvoro-cli settings --operator \"" << best.name << "\"\n";
        else
            context.err << "Сохранённый формат читает файл не хуже встроенных: менять нечего\n";
    }
    return kExitOk;
}

} // namespace

int settingsCommand(CliContext &context, const QStringList &args)
{
    const QStringList options = {QStringLiteral("--operator"), QStringLiteral("--folder"), QStringLiteral("--mask"),
                                 QStringLiteral("--database")};
    const QString detect = QStringLiteral("--detect");
    const Arguments a(args, {options + QStringList{detect}, {}});
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("settings принимает только свои параметры")};
    if (const std::optional<QString> file = a.value(detect)) {
        if (a.hasAny(options))
            throw UsageError{QStringLiteral("--detect только показывает, какой формат читает файл, и не сочетается "
                                            "с --operator, --folder, --mask и --database")};
        return detectLayout(context, *file);
    }
    if (a.hasAny(options))
        editSettings(context, a);
    return printSettings(context);
}

} // namespace telvoro::cli
