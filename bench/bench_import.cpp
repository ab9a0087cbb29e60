// Import benchmark: writes a large operator log, imports it with
// telvoro-cli into an empty Data folder, and loads the same calls as CSV
// with the sqlite3 shell's .import into a table of the same shape (without
// and with the import's index), timing each in alternating runs; imports
// the same folder again (every file already stored) and, with --window,
// through the import window offscreen. With --cores, the import and the
// shell both run on those cores only (taskset -c). With --files N, the same
// number of lines is written as N small logs and as one log of them all,
// and the import of the many is timed against the import of the one.
//
//   bench_import --cli PATH [--window PATH] [--work DIR] [--lines N] [--runs N]
//                [--layout NAME] [--sqlite3 PATH] [--cores LIST] [--files N]

#include "benchrun.h"
#include "loggen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace telvoro::bench;

namespace {

// One buffered stream carries all the text of the run, so progress lines are flushed by hand
// before a long step; without that they would appear only after the step had ended.
QTextStream out(stdout);

// Ends the whole benchmark with status 1, so a run that went wrong never reaches the medians.
// Steps with no process of their own leave out the second argument and print a default Outcome.
[[noreturn]] void fail(const QString &what, const Outcome &o = {})
{
    out << "bench_import: " << what << " (status " << o.status << ")\n" << o.output << '\n';
    out.flush();
    std::exit(1);
}

// The count the CLI's import (and the window's run here) prints.
qint64 storedCalls(const QByteArray &cliOutput)
{
    // Finds the label in the raw UTF-8 output and reads the number from there to the end of that
    // line: a line ending in "звонков: 990" gives 990. A missing label gives -1, which equals
    // neither a call count nor the 0 expected of a repeated import, so the callers' comparisons
    // fail on it too. The label must stay the same text as the programs print.
    static const QByteArray line = QStringLiteral("Сохранено звонков: ").toUtf8();
    const qsizetype at = cliOutput.indexOf(line);
    return at < 0 ? -1 : cliOutput.mid(at + line.size()).split('\n').first().toLongLong();
}

// Takes its own copy of the times, so the caller's vector keeps its contents and order whatever
// medianOf does with the one it is handed.
double median(std::vector<double> values)
{
    return medianOf(std::move(values));
}

QString seconds(double s)
{
    return QString::number(s, 'f', 2) + QStringLiteral(" s");
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("NOT met");
}

// The command line that runs argv on the cores given (all when none).
QStringList onCores(const QString &cores, QStringList argv)
{
    // With cores "0,1" the command {cli, import} becomes {/usr/bin/taskset, -c, 0,1, cli, import}.
    // An empty list leaves argv as it came, so callers can wrap every command without asking
    // whether --cores was given.
    if (!cores.isEmpty())
        argv = QStringList{QStringLiteral("/usr/bin/taskset"), QStringLiteral("-c"), cores} + argv;
    return argv;
}

// The file name of the index-th of many logs, which the layout's mask takes.
QString manyFileName(Layout layout, int index)
{
    // The number goes before the last dot so that the extension stays at the end: a name like
    // log.txt with index 7 becomes log_00007.txt. Five digits padded with zeros keep the names the
    // same length, and in number order, up to 99999.
    const QString one = fileNameFor(layout);
    const qsizetype dot = one.lastIndexOf(u'.');
    return one.left(dot) + QStringLiteral("_%1").arg(index, 5, 10, QChar(u'0')) + one.mid(dot);
}

// N small logs of about lines / N lines each against one log of the same
// lines: the import of each into an empty Data folder, alternating.
int manyFiles(const QString &cli, const QDir &dir, Layout layout, qint64 lines, int files, int runs,
              const QString &cores)
{
    // Returns 0 once both sides have been timed; any failed step leaves through fail() instead.
    const QString many = dir.filePath(QStringLiteral("many"));
    const QString one = dir.filePath(QStringLiteral("one"));
    const QString data = dir.filePath(QStringLiteral("Data"));
    const QString scratchOut = dir.filePath(QStringLiteral("out.txt"));
    // Both folders are emptied first, because a folder given with --work may still hold the logs
    // of an earlier run, and those would be imported as well and spoil the count.
    for (const QString &folder : {many, one}) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    // Whole division with a floor of 3 lines, so the total may differ from --lines: 1000000 lines
    // in 300 files make 3333 each, 999900 in all, while 10 lines in 5 files make 3 each, 15 in
    // all.
    const qint64 perFile = std::max<qint64>(lines / files, 3);
    out << "Writing " << files << " " << operatorOf(layout) << " logs of " << perFile
        << " lines and one of them all ...\n";
    out.flush();
    // Summed over the small logs and then expected of both imports, since the single log holds
    // exactly the same lines.
    qint64 calls = 0;
    {
        // This block closes the big log before any import starts; while it is open, its last bytes
        // may still sit in this process's buffer.
        QFile whole(QDir(one).filePath(fileNameFor(layout)));
        if (!whole.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("cannot write ") + whole.fileName());
        for (int i = 0; i < files; ++i) {
            const QString path = QDir(many).filePath(manyFileName(layout, i));
            // Each its own subscribers, so that no file repeats another.
            calls += writeLog(layout, path, perFile, 2004 + quint32(i), qint64(i) * perFile).calls;
            // The small log is read back and appended as it stands, so both sides import identical
            // content. Comparing the bytes written with the file's size also catches a short read
            // or a short write.
            QFile part(path);
            if (!part.open(QIODevice::ReadOnly) || whole.write(part.readAll()) != part.size())
                fail(QStringLiteral("cannot write ") + whole.fileName());
        }
    }
    out << "  " << calls << " calls\n";

    // Times one import of a folder from a clean start. Only the import command's seconds are
    // returned; emptying Data and running the settings command stay outside the figure.
    const auto importOf = [&](const QString &folder) {
        // The settings file lies beside the log folder, as many.reg or one.reg, so each side keeps
        // its own and the log folder holds nothing but logs.
        const QString settings = folder + QStringLiteral(".reg");
        // Without this the second and later runs would find their files already stored and would
        // time the skipping of them.
        QDir(data).removeRecursively();
        const Outcome set = runTimed({cli, QStringLiteral("--settings"), settings, QStringLiteral("--data"), data,
                                      QStringLiteral("settings"), QStringLiteral("--operator"), operatorOf(layout),
                                      QStringLiteral("--folder"), folder},
                                     {}, scratchOut);
        if (set.status != 0)
            fail(QStringLiteral("telvoro-cli settings failed"), set);
        const Outcome o = runTimed(onCores(cores, {cli, QStringLiteral("--settings"), settings,
                                                   QStringLiteral("--data"), data, QStringLiteral("import")}),
                                   {}, scratchOut);
        // A zero exit status is not enough: an import that stored fewer calls would look faster
        // than it is.
        if (o.status != 0 || storedCalls(o.output) != calls)
            fail(QStringLiteral("the import did not store every call"), o);
        return o.seconds;
    };
    std::vector<double> manyTimes, oneTimes;
    // The two sides take turns within each round, so that a slow drift of the machine's load or
    // file cache falls on both alike.
    for (int r = 0; r < runs; ++r) {
        manyTimes.push_back(importOf(many));
        oneTimes.push_back(importOf(one));
    }
    // The ratio is taken from the medians, so one disturbed run out of five does not move it.
    // Medians of 6.0 s and 2.5 s give 2.40, which meets the target; exactly 3.0 still meets it.
    const double m = median(manyTimes);
    const double o = median(oneTimes);
    out << "medians of " << runs << " alternating runs (whole processes"
        << (cores.isEmpty() ? QString() : QStringLiteral(", cores ") + cores) << "):\n";
    out << "  telvoro-cli import, " << files << " files: " << seconds(m) << '\n';
    out << "  telvoro-cli import, one file:    " << seconds(o) << '\n';
    out << "ratio of the many files to the one: " << QString::number(m / o, 'f', 2)
        << "  (target <= 3: " << verdict(m / o <= 3.0) << ")\n";
    // A missed target shows only in the printed verdict; the exit status stays 0.
    return 0;
}

} // namespace

// Exits with 2 on a bad command line, with 1 through fail() when a step goes wrong, and with 0
// when the figures were printed, whether or not they meet their targets.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    QString cli, window, work, sqlite3 = QStringLiteral("/usr/bin/sqlite3"), layoutName = QStringLiteral("kyivstar");
    QString cores;
    qint64 lines = 1000000;
    int runs = 5;
    int files = 0;
    // Arguments are taken in pairs of name and value. An unknown name is passed over together with
    // its value, and a last name without a value is not looked at.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const QString &name = args.at(i);
        const QString &value = args.at(i + 1);
        if (name == QLatin1String("--cli"))
            cli = value;
        else if (name == QLatin1String("--window"))
            window = value;
        else if (name == QLatin1String("--work"))
            work = value;
        else if (name == QLatin1String("--lines"))
            lines = value.toLongLong();
        else if (name == QLatin1String("--layout"))
            layoutName = value;
        else if (name == QLatin1String("--sqlite3"))
            sqlite3 = value;
        else if (name == QLatin1String("--runs"))
            runs = value.toInt();
        else if (name == QLatin1String("--cores"))
            cores = value;
        else if (name == QLatin1String("--files"))
            files = value.toInt();
    }
    // Set by layoutFromName, the last operand of the check below. The earlier operands lead to the
    // usage message when they hold, so whatever goes past the check has called it with success.
    Layout layout;
    // Text that is not a number converts to 0, so a mistyped --lines or --runs ends here as well.
    if (cli.isEmpty() || lines <= 0 || runs <= 0 || files < 0 || !layoutFromName(layoutName, layout)) {
        out << "usage: bench_import --cli PATH [--window PATH] [--work DIR] [--lines N] [--runs N] [--layout "
            << layoutNames().join(u'|') << "] [--sqlite3 PATH] [--cores LIST] [--files N]\n";
        return 2;
    }
    // Must live until main returns: when no --work is given, every file of the run lies in it, and
    // its destructor removes them. A folder given with --work is left in place.
    QTemporaryDir scratch;
    if (work.isEmpty())
        work = scratch.path();
    const QDir dir(work);
    QDir().mkpath(work);
    // With --files the comparison with the sqlite3 shell is not run at all, and --window and
    // --sqlite3 have no effect.
    if (files > 0)
        return manyFiles(cli, dir, layout, lines, files, runs, cores);
    const QString logs = dir.filePath(QStringLiteral("logs"));
    const QString data = dir.filePath(QStringLiteral("Data"));
    const QString settings = dir.filePath(QStringLiteral("settings.reg"));
    const QString csv = dir.filePath(QStringLiteral("calls.csv"));
    const QString reference = dir.filePath(QStringLiteral("reference.db"));
    const QString plain = dir.filePath(QStringLiteral("reference-plain.db"));
    const QString scratchOut = dir.filePath(QStringLiteral("out.txt"));
    QDir(logs).removeRecursively();
    QDir().mkpath(logs);

    out << "Writing a " << layoutName << " log of " << lines << " lines ...\n";
    out.flush();
    // The generator's own call count is the yardstick below: each first import, the window and the
    // shell's tables must all come to log.calls.
    const GeneratedLog log = writeLog(layout, QDir(logs).filePath(fileNameFor(layout)), lines);
    out << "  " << log.lines << " lines (" << log.calls << " calls, " << log.subscribers << " subscribers), "
        << QString::number(double(log.bytes) / 1048576.0, 'f', 1) << " MiB\n";

    // An empty Data folder, its tables made by the settings command.
    const auto freshData = [&] {
        // Must run before every import that is expected to store calls, since a folder that
        // already holds them would store none.
        QDir(data).removeRecursively();
        const Outcome set = runTimed({cli, QStringLiteral("--settings"), settings, QStringLiteral("--data"), data,
                                      QStringLiteral("settings"), QStringLiteral("--operator"), operatorOf(layout),
                                      QStringLiteral("--folder"), logs},
                                     {}, scratchOut);
        if (set.status != 0)
            fail(QStringLiteral("telvoro-cli settings failed"), set);
    };
    const QStringList importArgs{cli,  QStringLiteral("--settings"), settings, QStringLiteral("--data"),
                                 data, QStringLiteral("import")};
    const QStringList timedImportArgs = onCores(cores, importArgs);

    // The same calls as CSV, in stored order, and the shell's tables of the
    // same shape: one with the import's index, one without.
    freshData();
    // This import is not timed; it only fills the Calls.db from which the CSV and the table's
    // schema are taken.
    const Outcome once = runTimed(importArgs, {}, scratchOut);
    if (once.status != 0 || storedCalls(once.output) != log.calls)
        fail(QStringLiteral("the import did not store every call"), once);
    const QString calls = data + QStringLiteral("/Calls.db");
    // The CSV has no header line on purpose: .import into an existing table takes every line as a
    // row. It also fills columns by position, so the order of this SELECT has to follow that of
    // the table.
    const Outcome dump = runTimed({sqlite3, QStringLiteral("-csv"), calls,
                                   QStringLiteral("SELECT CallData, CallTime, Type, Direction, AbonNumber, NumberTel,"
                                                  " TimeCall, Price, PriceTarif, Month FROM Calls ORDER BY rowid")},
                                  {}, csv);
    const Outcome schema = runTimed({sqlite3, calls, QStringLiteral(".schema Calls")}, {}, scratchOut);
    if (dump.status != 0 || schema.status != 0)
        fail(QStringLiteral("cannot write the CSV"), dump);
    const QString withIndex = QString::fromUtf8(schema.output);
    QString tableOnly;
    // Splitting at the semicolons drops them, so one is put back after each statement kept. From a
    // CREATE TABLE followed by a CREATE INDEX only the first remains, and the blank piece after
    // the last semicolon falls out too.
    for (const QString &statement : withIndex.split(u';')) {
        if (statement.trimmed().startsWith(QLatin1String("CREATE TABLE")))
            tableOnly += statement + u';';
    }
    const QString script = dir.filePath(QStringLiteral("import.sql"));
    {
        // The inner block closes the script before a shell reads it as its standard input.
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("cannot write ") + script);
        f.write(".mode csv\n.import " + csv.toLocal8Bit() + " Calls\n");
    }
    // Makes the table in one shell, times the .import in a second and counts the rows in a third,
    // so only the load itself is in the seconds returned.
    const auto shellImport = [&](const QString &db, const QString &ddl) {
        // A database left from the round before would make the CREATE TABLE fail.
        QFile::remove(db);
        if (runTimed({sqlite3, db, ddl}, {}, scratchOut).status != 0)
            fail(QStringLiteral("cannot make the shell's table"));
        const Outcome shell = runTimed(onCores(cores, {sqlite3, db}), script, scratchOut);
        const Outcome count = runTimed({sqlite3, db, QStringLiteral("SELECT count(*) FROM Calls")}, {}, scratchOut);
        if (shell.status != 0 || count.output.trimmed().toLongLong() != log.calls)
            fail(QStringLiteral("the sqlite3 shell's .import failed"), shell);
        return shell;
    };

    // Alternating runs, whole processes; medians of each.
    std::vector<double> imports, shellsPlain, shellsIndexed, windows, seconds2;
    // The highest peak of the timed first imports, not a median, because the memory target is
    // meant for the worst run.
    long peakKiB = 0;
    // The order inside a round matters: the second import needs the Data folder just as the first
    // one left it, and the window needs a fresh one again.
    for (int r = 0; r < runs; ++r) {
        freshData();
        const Outcome first = runTimed(timedImportArgs, {}, scratchOut);
        if (first.status != 0 || storedCalls(first.output) != log.calls)
            fail(QStringLiteral("the import did not store every call"), first);
        imports.push_back(first.seconds);
        peakKiB = std::max(peakKiB, first.peakKiB);
        const Outcome second = runTimed(importArgs, {}, scratchOut);
        // Exactly 0 is required here. Output without the label gives -1 and fails, so a silent
        // import does not pass for a skipped one.
        if (second.status != 0 || storedCalls(second.output) != 0)
            fail(QStringLiteral("the second import stored calls"), second);
        seconds2.push_back(second.seconds);
        shellsPlain.push_back(shellImport(plain, tableOnly).seconds);
        shellsIndexed.push_back(shellImport(reference, withIndex).seconds);
        if (!window.isEmpty()) {
            freshData();
            const Outcome w = runTimed({window, QStringLiteral("--settings"), settings, QStringLiteral("--data"), data},
                                       {}, scratchOut);
            if (w.status != 0 || storedCalls(w.output) != log.calls)
                fail(QStringLiteral("the import window did not store every call"), w);
            windows.push_back(w.seconds);
        }
    }

    const double import = median(imports);
    const double shellPlain = median(shellsPlain);
    const double shellIndexed = median(shellsIndexed);
    const double peakMiB = double(peakKiB) / 1024.0;
    const double second = median(seconds2);
    // Calls per second over the whole process, startup included: 950000 calls in 1.9 s are 500000
    // rows/s.
    const auto rate = [&](double s) {
        return QString::number(qRound64(double(log.calls) / s)) + QStringLiteral(" rows/s");
    };
    out << "medians of " << runs << " alternating runs (whole processes"
        << (cores.isEmpty() ? QString() : QStringLiteral(", cores ") + cores) << "):\n";
    out << "  telvoro-cli import:               " << seconds(import) << ", " << rate(import) << '\n';
    // Empty when no --window was given, and then there is no median to take.
    if (!windows.empty()) {
        const double w = median(windows);
        out << "  import window (offscreen):        " << seconds(w) << ", " << rate(w) << ", "
            << QString::number(w / import, 'f', 2) << "x the command line\n";
    }
    out << "  sqlite3 .import, plain table:     " << seconds(shellPlain) << ", " << rate(shellPlain) << '\n';
    out << "  sqlite3 .import, with the index:  " << seconds(shellIndexed) << ", " << rate(shellIndexed) << '\n';
    // Below 1 the command line is the faster one: 0.70 s against 2.00 s gives 0.35.
    const double ratioPlain = import / shellPlain;
    // Two cores leave the parsing threads less room beside the storing one.
    const double target = cores.isEmpty() ? 0.35 : 0.45;
    // The verdict uses the unrounded ratio, so 0.352 prints as 0.35 and is still NOT met against a
    // target of 0.35.
    out << "ratio against the plain .import:    " << QString::number(ratioPlain, 'f', 2)
        << "  (target <= " << QString::number(target, 'f', 2) << ": " << verdict(ratioPlain <= target) << ")\n";
    out << "ratio against the indexed .import:  " << QString::number(import / shellIndexed, 'f', 2) << '\n';
    out << "peak memory:                        " << QString::number(peakMiB, 'f', 1)
        << " MiB  (target < 300: " << verdict(peakMiB < 300) << ")\n";
    out << "second import (every file skipped): " << seconds(second) << "  (target < 1 s: " << verdict(second < 1.0)
        << ")\n";
    return 0;
}
