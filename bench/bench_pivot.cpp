// Pivot benchmark: fills a call table of many subscribers in groups (as
// monthly logs would: each month every subscriber's calls one after
// another), then side by side telvoro-cli pivot --rows group --columns month
// --value money against the sqlite3 shell's GROUP BY of the same cut, with
// Users.db and Groups.db attached; and whether their sums agree.
//
//   bench_pivot --cli PATH [--work DIR] [--calls N] [--subscribers N]
//               [--groups N] [--months N] [--runs N] [--sqlite3 PATH] [--keep]

#include "benchrun.h"
#include "callbase.h"
#include "db/callsstore.h"
#include "db/sqlite/tablefiles.h"
#include "db/stores.h"
#include "db/tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace telvoro;

namespace {

QTextStream out(stdout);

// Leaves with status 1, while a bad command line returns 2 from main.
[[noreturn]] void fail(const QString &what, const bench::Outcome &o = {})
{
    out << "bench_pivot: " << what << '\n' << o.output << '\n';
    out.flush();
    std::exit(1);
}

// Gives text rounded to two decimals, for printing only; the ratio at the end goes back to the
// unrounded medians.
QString median(std::vector<double> values)
{
    return QString::number(bench::medianOf(std::move(values)), 'f', 2);
}

// A file that cannot be opened reads as empty, which shows up as an empty total in the printout
// and not as an error.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Fills or reuses the call base, runs both programs once untimed, times them in turns and then
// reads the totals from the files the last round wrote.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bench::BenchOptions options(args, {QStringLiteral("--keep")});
    const QString cli = options.text(QStringLiteral("--cli"));
    QString work = options.text(QStringLiteral("--work"));
    const QString sqlite3 = options.text(QStringLiteral("--sqlite3"), QStringLiteral("/usr/bin/sqlite3"));
    const qint64 calls = options.number(QStringLiteral("--calls"), 10000000);
    const int subscribers = int(options.number(QStringLiteral("--subscribers"), 2000));
    const int groups = int(options.number(QStringLiteral("--groups"), 20));
    const int months = int(options.number(QStringLiteral("--months"), 10));
    const int runs = int(options.number(QStringLiteral("--runs"), 3));
    const bool keep = options.has(QStringLiteral("--keep"));
    if (cli.isEmpty() || calls <= 0 || subscribers <= 0 || groups <= 0 || months <= 0 || runs <= 0) {
        out << "usage: bench_pivot --cli PATH [--work DIR] [--calls N] [--subscribers N] [--groups N] [--months N]"
               " [--runs N] [--sqlite3 PATH] [--keep]\n";
        return 2;
    }
    // Declared here so that it outlives every command below; its destructor removes the base when
    // no --work was given. Keeping a base for the next run therefore takes both --work and --keep.
    QTemporaryDir scratch;
    if (work.isEmpty())
        work = scratch.path();
    const QDir dir(work);
    const QString data = dir.filePath(QStringLiteral("Data"));
    const QString settings = dir.filePath(QStringLiteral("settings.reg"));
    const QString pivot = dir.filePath(QStringLiteral("pivot.tsv"));
    const QString grouped = dir.filePath(QStringLiteral("grouped.txt"));
    const QString callsFile = db::tablePath(data, db::Table::Calls);

    // The store is opened only when the file exists. The number of calls is all that is compared,
    // so after a change of --subscribers, --groups or --months run without --keep to get a base of
    // the new shape.
    const bool have = keep && QFile::exists(callsFile) &&
                      db::openCallsStore(data, db::CallsStore::Access::ReadOnly)->count() == calls;
    if (!have) {
        out << "Writing " << calls << " calls of " << subscribers << " subscribers in " << groups << " groups over "
            << months << " months ...\n";
        out.flush();
        // The time of filling the base is printed by itself and enters neither side of the
        // comparison.
        QElapsedTimer clock;
        clock.start();
        bench::generateCallBase(data, calls, subscribers, months, groups);
        out << "  " << QString::number(double(clock.elapsed()) / 1000, 'f', 1) << " s\n";
    }
    const QString from = bench::monthStart(0).toString(Qt::ISODate);
    // The last day is found as the day before the month that follows: with 10 months, numbered 0
    // to 9, monthStart(10) less one day is the end of month 9, whatever its length.
    const QString to = bench::monthStart(months).addDays(-1).toString(Qt::ISODate);

    // No output file is named, so the pivot writes to its standard output, which runTimed sends to
    // pivot.tsv.
    const QStringList command{cli,
                              QStringLiteral("--data"),
                              data,
                              QStringLiteral("--settings"),
                              settings,
                              QStringLiteral("pivot"),
                              QStringLiteral("--from"),
                              from,
                              QStringLiteral("--to"),
                              to,
                              QStringLiteral("--rows"),
                              QStringLiteral("group"),
                              QStringLiteral("--columns"),
                              QStringLiteral("month"),
                              QStringLiteral("--value"),
                              QStringLiteral("money")};
    // The same cut in SQL: a call's subscriber by its number, its group by
    // the subscriber's GroupID; the reference price summed as the pivot's
    // default money box sums it, within the report's default time window
    // (which leaves out the calls at 00:00:00).
    const QString sql =
        QStringLiteral("ATTACH '%1' AS u; ATTACH '%2' AS g; "
                       "SELECT gr.Name, substr(c.CallData, 1, 7), printf('%.2f', sum(c.Price)), count(*) "
                       "FROM Calls c JOIN u.Users us ON us.NumberTel = CAST(c.AbonNumber AS INTEGER) "
                       "LEFT JOIN g.Groups gr ON gr.Ind = us.GroupID "
                       "WHERE c.CallData BETWEEN '%3' AND '%4' AND c.CallTime BETWEEN '00:00:01' AND '23:59:59' "
                       "GROUP BY 1, 2; "
                       "SELECT 'total', printf('%.2f', sum(Price)) FROM Calls WHERE CallData BETWEEN '%3' AND '%4' "
                       "AND CallTime BETWEEN '00:00:01' AND '23:59:59';")
            .arg(db::tablePath(data, db::Table::Users), db::tablePath(data, db::Table::Groups), from, to);
    // The shell opens Calls.db as its main database and attaches the other two as u and g. ISO
    // dates sort as text in date order, which is what lets BETWEEN work on them. The second
    // statement adds one closing "total" line, and it sums the calls without the join to Users, so
    // calls of a number with no user would count there but in no group.
    const QStringList shell{sqlite3, callsFile, sql};
    bench::runTimed(command, {}, pivot); // one run of each to warm the file cache
    bench::runTimed(shell, {}, grouped);
    std::vector<double> pivotTimes, shellTimes;
    long pivotPeak = 0, shellPeak = 0;
    // The programs take turns, so a change in the machine's load falls on both. Each round
    // overwrites the two output files.
    for (int i = 0; i < runs; ++i) {
        const bench::Outcome p = bench::runTimed(command, {}, pivot);
        // The status is checked before the time is kept, as a program that stops early would
        // otherwise count as a fast one.
        if (p.status != 0)
            fail(QStringLiteral("telvoro-cli pivot failed"), p);
        const bench::Outcome s = bench::runTimed(shell, {}, grouped);
        if (s.status != 0)
            fail(QStringLiteral("the sqlite3 shell failed"), s);
        pivotTimes.push_back(p.seconds);
        shellTimes.push_back(s.seconds);
        // Peaks are the highest of the timed rounds, while times are medians.
        pivotPeak = std::max(pivotPeak, p.peakKiB);
        shellPeak = std::max(shellPeak, s.peakKiB);
    }
    // Trimming takes off the final line break; without it the split would end in an empty piece,
    // and that would be taken for the total line.
    const QList<QByteArray> pivotLines = contents(pivot).trimmed().split('\n');
    const QList<QByteArray> shellLines = contents(grouped).trimmed().split('\n');
    // The grand total is the last cell of the last line on both sides, split by tabs for the pivot
    // and by the shell's default | for the other: "total|1234.50" gives 1234.50.
    const QByteArray pivotTotal = pivotLines.isEmpty() ? QByteArray() : pivotLines.last().split('\t').last();
    const QByteArray shellTotal = shellLines.isEmpty() ? QByteArray() : shellLines.last().split('|').last();
    out << "group x month, money, over " << calls << " calls (median of " << runs << ")\n";
    // Two lines of the pivot are not groups, the total being one of them, so 22 lines are reported
    // as 20 groups.
    out << "  telvoro-cli pivot:         " << median(pivotTimes) << " s, " << pivotLines.size() - 2 << " groups, peak "
        << pivotPeak / 1024 << " MiB, total " << pivotTotal << '\n';
    // One line less, for the total. 20 groups over 10 months give up to 200 rows here, one for
    // each pair that has calls, where the pivot has one line per group. The two totals are printed
    // for the reader to compare; a difference does not change the exit status.
    out << "  sqlite3 GROUP BY + ATTACH: " << median(shellTimes) << " s, " << shellLines.size() - 1 << " rows, peak "
        << shellPeak / 1024 << " MiB, total " << shellTotal << '\n';
    // Below 1 the pivot is the faster side: medians of 0.50 s and 2.00 s print 0.25.
    out << "  ratio pivot/shell: " << QString::number(bench::medianOf(pivotTimes) / bench::medianOf(shellTimes), 'f', 2)
        << '\n';
    return 0;
}
