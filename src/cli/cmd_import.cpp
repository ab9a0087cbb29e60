/*
 * Loads call logs into the base and reports the outcome. The stored settings, overridden by the
 * command line for this run, go to ImportRun, which calls CliListener back with progress and
 * problems while it works. Afterwards importCommand prints the summary, saves the rejected lines
 * if asked, and adds subscribers for the numbers the run gathered.
 */
#include "cli/cli.h"

#include "base/settings.h"
#include "import/importrun.h"
#include "import/logfiles.h"
#include "import/newsubscribers.h"
#include "import/rejectedlines.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <unistd.h>

namespace telvoro::cli {

namespace {

// Path and reason go through one two-argument arg call, which fills both places in a single pass.
// Chained calls would put the reason into a path that itself contains "%2".
QString issueText(const import::ImportIssue &issue)
{
    using Kind = import::ImportIssue::Kind;
    switch (issue.kind) {
    case Kind::FolderUnreadable:
        return QStringLiteral("не удалось прочитать содержимое папки %1: %2").arg(issue.path, issue.reason);
    case Kind::FileUnreadable:
        return QStringLiteral("не удалось прочитать %1 (из него ничего не сохранено): %2")
            .arg(issue.path, issue.reason);
    case Kind::FileNotStored:
        return QStringLiteral("%1 не сохранен: %2").arg(issue.path, issue.reason);
    case Kind::TablesUnusable:
        return QStringLiteral("не удалось открыть таблицы, ничего не загружено: %1").arg(issue.reason);
    case Kind::FileNotRecognised:
        return QStringLiteral("%1 не распознан (из него ничего не сохранено): %2").arg(issue.path, issue.reason);
    case Kind::FileStillWritten:
        return QStringLiteral("%1 оставлен до следующей загрузки (из него ничего не сохранено): %2")
            .arg(issue.path, issue.reason);
    }
    return issue.reason;
}

// Reports the run on stderr: a progress line when stderr is a terminal, and
// every problem as it is met.
class CliListener final : public import::ImportListener
{
public:
    // The terminal test looks at the process's stderr and not at the stream passed in, so err has
    // to be the stream that writes there.
    CliListener(QTextStream &err, bool lookUp)
        : m_err(err)
        , m_lookUp(lookUp)
        , m_terminal(isatty(fileno(stderr)) == 1)
    {
    }

    // Wipes a progress line still standing, so whatever is printed next starts on a clean line.
    ~CliListener() override { clearLine(); }

    void fileStarted(const import::ImportProgress &progress) override { show(progress); }
    void keepAlive(const import::ImportProgress &progress) override { show(progress); }
    void issueFound(const import::ImportIssue &issue) override
    {
        clearLine();
        m_err << "telvoro-cli: " << issueText(issue) << '\n';
        m_err.flush();
    }
    bool lookUpDirections() override { return m_lookUp; }

private:
    void show(const import::ImportProgress &p)
    {
        if (!m_terminal)
            return;
        // With 512 of 2048 bytes read this gives 25. A size of zero shows 0 instead of dividing by
        // zero.
        const int percent = p.fileBytes > 0 ? int(p.fileBytesRead * 100 / p.fileBytes) : 0;
        // The escape returns to the line's start and erases it, so a shorter text leaves no tail
        // of a longer one. fileIndex counts from zero, so the first of three files shows as [1/3].
        m_err << "\r\033[K[" << p.fileIndex + 1 << '/' << p.fileCount << "] " << percent << "% "
              << import::displayFileName(QFileInfo(p.path).fileName()) << ", сохранено звонков: " << p.callsStored;
        m_err.flush();
        m_shown = true;
    }
    // Does nothing unless a progress line is standing. As show() leaves early without a terminal,
    // a redirected stderr gets no escape codes from either method.
    void clearLine()
    {
        if (m_shown) {
            m_err << "\r\033[K";
            m_err.flush();
            m_shown = false;
        }
    }

    QTextStream &m_err;
    bool m_lookUp;
    bool m_terminal;
    // True while a progress line stands on the terminal with no newline after it.
    bool m_shown = false;
};

// Gathers every gap into one message, so the user can fix them together. An empty result means
// that nothing is missing.
QString missingSettings(const CurrentSettings &s)
{
    QStringList missing;
    if (s.logFolder.isEmpty())
        missing << QStringLiteral("папка логов (%1)").arg(valueName(SettingValue::DP));
    if (s.fileMask.isEmpty())
        missing << QStringLiteral("маска файлов (%1)").arg(valueName(SettingValue::FF));
    if (s.profile.operGSM.isEmpty())
        missing << QStringLiteral("формат лога (не выбран оператор, %1)").arg(valueName(SettingValue::OperGSM));
    if (missing.isEmpty())
        return {};
    return QStringLiteral("загрузка невозможна, не задано: %1; задайте командой "
                          "telvoro-cli settings --operator ИМЯ --folder ПАПКА [--mask МАСКА]")
        .arg(missing.join(QStringLiteral(", ")));
}

} // namespace

int importCommand(CliContext &context, const QStringList &args)
{
    const Arguments a(args, {{QStringLiteral("--folder"), QStringLiteral("--mask"), QStringLiteral("--threads"),
                              QStringLiteral("--rejects")},
                             {QStringLiteral("--no-directions")}});
    if (!a.words().isEmpty())
        throw UsageError{QStringLiteral("import принимает только свои параметры")};

    ReportOptions options;
    // Reading an empty store only writes the first-start values (the mask
    // among them); reading it again takes them in, as the program does the
    // next time its main window becomes active.
    loadSettings(*context.store, options, context.app.current);
    loadSettings(*context.store, options, context.app.current);
    // A copy, so that --folder and --mask hold for this run only and the settings in the context
    // keep their stored values.
    CurrentSettings settings = context.app.current;
    if (const std::optional<QString> folder = a.value(QStringLiteral("--folder")))
        settings.logFolder = folder->isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(*folder));
    if (const std::optional<QString> mask = a.value(QStringLiteral("--mask")))
        settings.fileMask = *mask;
    // 0 is accepted and passed on to setParseThreads. Without the option that call is not made at
    // all.
    const std::optional<int> threads = a.value(
        QStringLiteral("--threads"),
        [](const QString &text) -> std::optional<int> {
            const std::optional<int> n = readWholeNumber(text);
            return n && *n >= 0 && *n <= 64 ? n : std::nullopt;
        },
        QStringLiteral("число потоков от 0 до 64"));
    // Comes after the overrides, so that options can supply a folder or mask the store lacks. The
    // operator has no option here and must be stored already.
    if (const QString missing = missingSettings(settings); !missing.isEmpty())
        throw CommandError{missing};
    // Checked before the run, so that a wrong --rejects does not surface only after the calls are
    // stored.
    const std::optional<QString> rejectsFile = a.value(QStringLiteral("--rejects"));
    if (rejectsFile && rejectsFile->isEmpty())
        throw UsageError{QStringLiteral("для --rejects нужно имя файла, в который записать строки")};

    import::ImportResult result;
    {
        // The block ends the listener's life right after the run, and its destructor clears the
        // progress line before the summary is printed.
        CliListener listener(context.err, !a.has(QStringLiteral("--no-directions")));
        import::ImportRun run(settings, app::baseLocation(context.app));
        if (threads)
            run.setParseThreads(*threads);
        result = run.run(listener);
    }
    context.app.importedNumberList = result.importedNumberList;

    const import::ImportSummary &s = result.summary;
    QTextStream &out = context.out;
    out << "Файлы логов: найдено " << s.filesFound << ", прочитано " << s.filesRead << ", пропущено уже загруженных "
        << s.filesSkipped << ", с ошибками " << s.filesFailed;
    if (s.filesPostponed > 0)
        out << ", оставлено до следующей загрузки " << s.filesPostponed;
    out << '\n';
    out << "Сохранено звонков: " << s.callsStored << '\n';
    out << "Отклонено строк: " << s.linesRejected << '\n';
    if (s.linesRejected > 0) {
        context.err << "telvoro-cli: причины отклонения строк: "
                    << import::rejectedCountsText(s).join(QStringLiteral(", ")) << '\n';
        // Fewer lines may be kept than were counted, so the message tells how many of them
        // --rejects can write.
        if (s.rejectedLines.size() < s.linesRejected)
            context.err << "telvoro-cli: из них сохранены первые " << s.rejectedLines.size() << '\n';
        context.err.flush();
    }
    if (s.filesFound == 0 && s.issues.isEmpty())
        out << "В папке " << settings.logFolder << " и ее подпапках нет файлов по маске " << settings.fileMask << '\n';
    // Sends the summary out before the error messages that may follow, which matters when both
    // streams share a terminal.
    out.flush();
    bool rejectsWritten = true;
    if (rejectsFile) {
        const QString path = QDir::current().absoluteFilePath(*rejectsFile);
        QSaveFile file(path);
        const QByteArray tsv = import::rejectedLinesTsv(s.rejectedLines);
        // QSaveFile replaces the target only on commit, so a failed write leaves an existing file
        // as it was. The failure is remembered for the exit status, and the subscribers are still
        // added.
        if (!file.open(QIODevice::WriteOnly) || file.write(tsv) != tsv.size() || !file.commit()) {
            context.err << "telvoro-cli: не удалось записать отклоненные строки в " << path << ": "
                        << file.errorString() << '\n';
            rejectsWritten = false;
        }
    }

    // Runs even when the import met issues; the numbers it did gather are added all the same.
    const import::NewSubscribers added =
        import::addNewSubscribers(app::baseLocation(context.app), context.app.importedNumberList);
    out << "Новых абонентов: " << added.added << '\n';
    for (const import::SkippedNumber &skipped : added.skipped) {
        context.err << "telvoro-cli: номер абонента \"" << skipped.text << "\" не добавлен: "
                    << (skipped.reason == import::SkippedNumber::Reason::TooLarge
                            ? "число слишком велико для номера абонента"
                            : "не целое число")
                    << '\n';
    }
    // Rejected lines and skipped subscriber numbers do not by themselves make the command fail. An
    // issue from the run or an unwritten --rejects file does.
    return s.issues.isEmpty() && rejectsWritten ? kExitOk : kExitFailure;
}

} // namespace telvoro::cli
