/*
 * Runs the command line as a user would and checks its answers: the exit code, the two output
 * streams, and the tables and files left behind. Each test makes a fixture of its own with a data
 * folder and a settings file, so the tests share no state and can run in any order. Where stored
 * data is needed, it is mostly put in through the db stores before the command runs, and the
 * outcome is read back from the files or from the command's output. Exit code 2 marks a refused
 * command line, 1 a command that was understood but failed.
 */
#include "clisupport.h"
#include "db/callsstore.h"
#include "db/stores.h"
#include "db/tables.h"
#include "testsupport.h"
#include "xlsxsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace telvoro;

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void settingsOnAnEmptyMachine()
    {
        const test::CliFixture f;
        const QString &data = f.data;
        // No table has been made by the test: a plain settings command is enough to create the
        // tables and the settings file that the checks below open.
        const test::CliResult r = f.run({"settings"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));

        for (const char *table : {"Calls", "Users", "Groups", "TelCodes"})
            QVERIFY(QFile::exists(data + u'/' + QLatin1String(table) + QLatin1String(".db")));
        QCOMPARE(test::tableColumns(data + "/Calls.db", "Calls").size(), 10);
        // The code table is filled on the first start and not just created. Its size is tested by
        // a lower bound, which lets the list of codes change.
        QVERIFY(test::rowCount(data + "/TelCodes.db", "TelCodes") > 1000);

        // The first-start values with their registry types.
        const QString reg = QString::fromUtf8(test::readFile(f.settingsFile));
        QVERIFY(reg.startsWith("Windows Registry Editor Version 5.00"));
        QVERIFY(reg.contains("[HKEY_CURRENT_USER\\Software\\Qorvent]"));
        QVERIFY(reg.contains("\"DB\"=hex:00,00,00,00,e0,80,e2,40"));
        QVERIFY(reg.contains("\"DE\"=hex:00,00,00,00,a0,84,e2,40"));
        QVERIFY(reg.contains("\"DP\"=\"\""));
        QVERIFY(reg.contains("\"FF\"=\"calls*.txt\""));

        // The DB value stored as bytes in the file is listed as a day number with its date: 37895
        // is 01.10.2003. The patterns allow any run of spaces, so column widths can change.
        QVERIFY(r.out.contains(QRegularExpression("DB +дата-время +37895 \\(01\\.10\\.2003")));
        QVERIFY(r.out.contains(QRegularExpression("FF +строка +\"calls\\*\\.txt\"")));
    }

    void clearCallsNeedsConfirmation()
    {
        const test::CliFixture f;
        // The folder is prepared before a store is opened in it, and one call is put in so that
        // clearing has something to remove: the count must stay 1 after the refusal and be 0 after
        // --yes.
        db::prepareDataFolder(f.data);
        db::openCallsStore(f.data)->append({QDate(2004, 3, 5), QTime(1, 2, 3), 1, {}, {}, {}, 1, 0, 0, 3});
        const QString calls = f.data + "/Calls.db";

        test::CliResult r = f.run({"clear-calls"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("--yes"));
        QCOMPARE(test::rowCount(calls, "Calls"), 1);

        r = f.run({"clear-calls", "--yes"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(test::rowCount(calls, "Calls"), 0);
    }

    void wrongCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no command") << QStringList{} << "не указана команда";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << "неизвестная команда 'frobnicate'";
        QTest::newRow("unknown option") << QStringList{"--colour", "settings"} << "неизвестный параметр --colour";
        QTest::newRow("option without value") << QStringList{"--data"} << "не указано значение параметра --data";
        QTest::newRow("command option") << QStringList{"clear-calls", "--force"} << "неизвестный параметр --force";
        // A flag takes no value, so --yes=1 is refused as a whole and does not count as the
        // confirmation.
        QTest::newRow("flag with a value") << QStringList{"clear-calls", "--yes=1"} << "неизвестный параметр --yes=1";
        QTest::newRow("command option without value")
            << QStringList{"import", "--mask"} << "не указано значение параметра --mask";
        // An empty value counts as a missing one.
        QTest::newRow("empty data folder")
            << QStringList{"--data=", "settings"} << "не указано значение параметра --data";
        QTest::newRow("bad option value") << QStringList{"subscribers", "set", "5", "--fee", "дорого"}
                                          << "параметр --fee: 'дорого' не подходит: ожидается сумма";
        QTest::newRow("bad word") << QStringList{"subscribers", "set", "12ab"} << "НОМЕР: '12ab' — не номер абонента";
        QTest::newRow("unknown list format")
            << QStringList{"subscribers", "--format", "xml"}
            << "параметр --format: 'xml' не подходит: ожидается tsv, csv, json или xlsx";
        QTest::newRow("workbook to the terminal")
            << QStringList{"subscribers", "--format", "xlsx"} << "параметр --output: книга записывается в файл";
        QTest::newRow("workbook to standard output") << QStringList{"groups", "--output", "-", "--format=xlsx"}
                                                     << "параметр --output: книга записывается в файл";
        QTest::newRow("output of a change")
            << QStringList{"subscribers", "set", "5", "--output", "a.tsv"} << "--output относится к списку абонентов";
        QTest::newRow("output of a new group")
            << QStringList{"groups", "add", "x", "--output", "a.tsv"} << "--output относится к списку групп";
        QTest::newRow("empty output") << QStringList{"subscribers", "--output="} << "параметр --output";
        QTest::newRow("format of a change")
            << QStringList{"subscribers", "set", "5", "--format", "csv"} << "--format относится к списку";
        QTest::newRow("format of groups") << QStringList{"groups", "--format=yaml"} << "параметр --format";
        // After set, a word with a minus and digits is still read as the number argument, so the
        // message speaks of a wrong number and not of an unknown option.
        QTest::newRow("number below zero")
            << QStringList{"subscribers", "set", "-5"} << "НОМЕР: '-5' — не номер абонента";
        QTest::newRow("number zero") << QStringList{"subscribers", "set", "0"} << "НОМЕР: '0' — не номер абонента";
        // A fee no report could sum.
        QTest::newRow("fee beyond the sums") << QStringList{"subscribers", "set", "5", "--fee", "1e308"}
                                             << "параметр --fee: '1e308' не подходит: ожидается сумма";
        // The bound is on the sum of money and not on what a double can hold: 1e15 and 1e308 are
        // both finite numbers, and both are refused.
        QTest::newRow("fee just beyond the sums") << QStringList{"subscribers", "set", "5", "--fee", "1e15"}
                                                  << "параметр --fee: '1e15' не подходит: ожидается сумма";
        // The two spellings, with a space and with an equals sign, count as the same option, and
        // the message quotes both values instead of letting one win.
        QTest::newRow("global option twice")
            << QStringList{"--data", "a", "--data=b", "settings"} << "параметр --data указан дважды ('a' и 'b')";
        QTest::newRow("command option twice") << QStringList{"subscribers", "set", "5", "--name", "A", "--name", "B"}
                                              << "параметр --name указан дважды ('A' и 'B')";
        // --data has to stand ahead of the command name; after it, settings treats it as an option
        // it does not have.
        QTest::newRow("global option after the command")
            << QStringList{"settings", "--data", "x"} << "неизвестный параметр --data";
    }

    void wrongCommandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // A row that gives the data folder itself runs without the
        // fixture's, which would be a second one.
        const test::CliFixture f;
        // True for the rows that begin with --data. They still get the fixture's settings file, so
        // the run is kept to the fixture's settings.
        const bool ownData = !args.isEmpty() && args.first().startsWith("--data");
        const test::CliResult r =
            ownData ? test::runCli(QStringList{"--settings", f.settingsFile} + args) : f.run(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The one thing that is wrong and where to read more, not the whole usage.
        QCOMPARE(r.err.count(u'\n'), 2);
        // section with 1 takes the second line: the first states the error and the second must be
        // the hint, whole from its opening to --help.
        QVERIFY2(r.err.section(u'\n', 1, 1).startsWith("Подробнее: telvoro-cli ") &&
                     r.err.section(u'\n', 1, 1).endsWith("--help"),
                 qPrintable(r.err));
        QVERIFY(!r.err.contains("Команды:"));
        // Nothing may go to standard output, so a pipe that expects a list does not receive an
        // error text as data.
        QCOMPARE(r.out, QString());
    }

    // The hint names the command's own help once the command is known.
    void helpOfOneCommand_data()
    {
        QTest::addColumn<QStringList>("wrong");
        QTest::addColumn<QString>("hint");
        // The refused option stands before the command, so the hint names the general help even
        // though settings follows.
        QTest::newRow("global") << QStringList{"--colour", "settings"} << "Подробнее: telvoro-cli --help\n";
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << "Подробнее: telvoro-cli --help\n";
        QTest::newRow("report") << QStringList{"report", "--view", "grid"} << "Подробнее: telvoro-cli report --help\n";
        QTest::newRow("groups") << QStringList{"groups", "--format", "x"} << "Подробнее: telvoro-cli groups --help\n";
    }

    void helpOfOneCommand()
    {
        QFETCH(QStringList, wrong);
        QFETCH(QString, hint);
        const test::CliFixture f;
        const test::CliResult r = f.run(wrong);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.endsWith(hint), qPrintable(r.err));
        // The rows with the general hint stop here. In the others the first word is a real
        // command, which the loop below uses to ask for its help.
        if (wrong.first().startsWith(u'-') || wrong.first() == u"frobnicate")
            return;
        // What the hint names: that command's usage and what it does, nothing else.
        for (const QString &help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            // Help that was asked for is a success and goes to standard output, unlike the hint
            // above, which goes to the error stream with code 2.
            const test::CliResult usage = f.run({wrong.first(), help});
            QCOMPARE(usage.exitCode, 0);
            QVERIFY2(usage.out.startsWith(
                         "Использование: telvoro-cli [--data ПАПКА] [--settings ФАЙЛ] [--database СТРОКА] " +
                         wrong.first() + " "),
                     qPrintable(usage.out));
            QVERIFY(usage.out.contains("--format"));
            QVERIFY(!usage.out.contains("Команды:") && !usage.out.contains("clear-calls"));
        }
    }

    void version()
    {
        const test::CliResult r = test::CliFixture().run({"--version"});
        QCOMPARE(r.exitCode, 0);
        // At least two numbers joined by a dot, with more allowed: 1.2 and 1.2.3 both match. The
        // anchors make sure that nothing else is printed.
        QVERIFY2(QRegularExpression("^telvoro-cli \\d+\\.\\d+(\\.\\d+)*\n$").match(r.out).hasMatch(),
                 qPrintable(r.out));
        QCOMPARE(r.err, QString());
    }

    void brokenCallTableStopsOnlyWhatNeedsIt()
    {
        const test::CliFixture f;
        const QString &data = f.data;
        db::prepareDataFolder(data);
        const QString calls = data + "/Calls.db";
        // Not a table at all. The same bytes are compared afterwards to show that the file was
        // neither repaired nor overwritten.
        const QByteArray junk(4096, '\x5a');
        test::writeFile(calls, junk);

        // The directory commands do not open the call table.
        for (const QStringList &args :
             {QStringList{"groups", "add", "Отдел"}, QStringList{"groups"},
              QStringList{"subscribers", "set", "5", "--name", "А"}, QStringList{"subscribers"}}) {
            const test::CliResult r = f.run(args);
            QVERIFY2(r.exitCode == 0, qPrintable(args.join(' ') + ": " + r.err));
        }

        // Clearing says what is wrong and overwrites nothing.
        test::CliResult r = f.run({"clear-calls", "--yes"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(calls + " не читается как таблица") && r.err.contains("--recreate"), qPrintable(r.err));
        QCOMPARE(test::readFile(calls), junk);

        // --recreate keeps the broken file aside and starts an empty table.
        r = f.run({"clear-calls", "--yes", "--recreate"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList aside = QDir(data).entryList({"Calls.db.broken-*"});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(QRegularExpression("^Calls\\.db\\.broken-\\d{8}-\\d{6}$").match(aside.first()).hasMatch(),
                 qPrintable(aside.first()));
        QCOMPARE(test::readFile(data + '/' + aside.first()), junk);
        QVERIFY(r.out.contains(aside.first()));
        QCOMPARE(test::rowCount(calls, "Calls"), 0);
        QCOMPARE(test::tableColumns(calls, "Calls").size(), 10);
        // The one subscriber set above is still there: recreating the call table leaves the
        // subscribers alone.
        QCOMPARE(test::rowCount(data + "/Users.db", "Users"), 1);
    }

    void namesStayOneLineInTheLists()
    {
        const test::CliFixture f;
        const QString &data = f.data;
        db::prepareDataFolder(data);

        // Names given on the command line may not hold control characters.
        for (const QStringList &args :
             {QStringList{"subscribers", "set", "2", "--name", "Petrov\n3\tFake\t0\t"},
              QStringList{"subscribers", "set", "2", "--group", "a\rb"}, QStringList{"groups", "add", "x\ty"},
              QStringList{"groups", "add", "\x1b[2J"}}) {
            const test::CliResult r = f.run(args);
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(r.err.contains("управляющий символ"), qPrintable(r.err));
        }
        // A refused name must leave nothing behind: neither a subscriber nor a group may have been
        // stored by the commands above.
        QCOMPARE(test::rowCount(data + "/Users.db", "Users"), 0);
        QCOMPARE(test::rowCount(data + "/Groups.db", "Groups"), 0);

        // Names another program stored with them are printed escaped.
        const qint64 group = db::openGroupsStore(data)->append("Отдел\t1\x1b[31m");
        // Appending through the store does not pass the command line's check of names, which is
        // how such a name gets into the table here.
        db::openUsersStore(data)->append({0, group, "Petrov\n3\tFake\r\x7f\u2028", 2, 0});
        test::CliResult r = f.run({"subscribers"});
        QCOMPARE(r.exitCode, 0);
        // Unescaped, this name would break the line, and what follows would look like a subscriber
        // of its own, number 3 named Fake. With the escapes the row stays one line of four
        // tab-separated fields.
        QCOMPARE(r.out, QStringLiteral("2\tPetrov\\n3\\tFake\\r\\x7f\\u2028\t0\tОтдел\\t1\\x1b[31m\n"));
        r = f.run({"groups"});
        QCOMPARE(r.out, QStringLiteral("%1\tОтдел\\t1\\x1b[31m\n").arg(group));
    }

    // The lists as CSV and JSON keep names whole, whatever they hold; the
    // numbers and fees are JSON numbers.
    void directoryForOtherPrograms()
    {
        const test::CliFixture f;
        db::prepareDataFolder(f.data);
        const qint64 group = db::openGroupsStore(f.data)->append("Отдел, \"1\"");
        // The name holds characters that a CSV field has to be quoted for, a comma, quotes and a
        // line break, and a tab that would split a tab-separated line.
        db::openUsersStore(f.data)->append({0, group, "Петров, \"П\"\n2\tX", 2, 12.25});
        db::openUsersStore(f.data)->append({0, 0, "", 7, 0});

        test::CliResult r = f.run({"subscribers", "--format", "csv"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.endsWith("\r\n"));
        // The output is parsed back into records, so what counts is the names a reader gets and
        // not the manner of quoting. The group number 0 of the second subscriber comes out as an
        // empty field.
        QCOMPARE(test::readCsvWithPython(r.out.toUtf8()),
                 (QList<QStringList>{{"Номер", "Имя", "Абонплата", "Группа"},
                                     {"2", "Петров, \"П\"\n2\tX", "12.25", "Отдел, \"1\""},
                                     {"7", "", "0", ""}}));

        r = f.run({"subscribers", "--format=json"});
        QCOMPARE(r.exitCode, 0);
        QJsonParseError error;
        const QJsonArray users = QJsonDocument::fromJson(r.out.toUtf8(), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // array() gives an empty array for any other kind of document, so the size is checked
        // before at(0) is used.
        QCOMPARE(users.size(), 2);
        const QJsonObject petrov = users.at(0).toObject();
        QVERIFY(petrov.value("Номер").isDouble() && petrov.value("Абонплата").isDouble());
        QCOMPARE(petrov.value("Номер").toDouble(), 2.0);
        QCOMPARE(petrov.value("Имя").toString(), "Петров, \"П\"\n2\tX");
        QCOMPARE(petrov.value("Абонплата").toDouble(), 12.25);
        QCOMPARE(petrov.value("Группа").toString(), "Отдел, \"1\"");

        r = f.run({"groups", "--format", "json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonArray groups = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).toObject().value("Номер").toDouble(), double(group));
        QCOMPARE(groups.at(0).toObject().value("Название").toString(), "Отдел, \"1\"");
        r = f.run({"groups", "--format", "csv"});
        QCOMPARE(test::readCsvWithPython(r.out.toUtf8()),
                 (QList<QStringList>{{"Номер", "Название"}, {QString::number(group), "Отдел, \"1\""}}));
        // TSV stays the default, as it was.
        QCOMPARE(f.run({"groups", "--format", "tsv"}).out, f.run({"groups"}).out);
    }

    // The same rows whatever the form or the place: the CSV reads back to
    // the tab-separated lines, a file holds what the standard output gets,
    // the workbook keeps numbers as numbers and names as text.
    void directoryAsFilesAndWorkbooks()
    {
        const test::CliFixture f;
        db::prepareDataFolder(f.data);
        const qint64 group = db::openGroupsStore(f.data)->append("Отдел, \"1\"");
        // This name and 007 below consist of digits, so they show whether the workbook keeps names
        // as text.
        db::openGroupsStore(f.data)->append("2024");
        db::openUsersStore(f.data)->append({0, group, "Петров", 503456789, 12.25});
        db::openUsersStore(f.data)->append({0, 0, "007", 7, 0});

        for (const QString &list : {QStringLiteral("subscribers"), QStringLiteral("groups")}) {
            const test::CliResult tsv = f.run({list});
            QCOMPARE(tsv.exitCode, 0);
            // Splitting at line breaks and tabs is enough, because none of the names stored here
            // needs escaping. SkipEmptyParts drops the piece after the last line break, while an
            // empty last field, as with a subscriber without a group, is kept.
            QList<QStringList> lines;
            for (const QString &line : tsv.out.split(u'\n', Qt::SkipEmptyParts))
                lines << line.split(u'\t');
            QCOMPARE(lines.size(), 2);
            const test::CliResult csv = f.run({list, "--format", "csv"});
            QList<QStringList> records = test::readCsvWithPython(csv.out.toUtf8());
            // CSV has a header record and the tab-separated list has none, so the header is taken
            // off before comparing. removeFirst needs a list that is not empty.
            QVERIFY(!records.isEmpty());
            records.removeFirst();
            QCOMPARE(records, lines);

            // To a file, the form from its extension; "-" is the standard output.
            const QByteArray json = f.run({list, "--format", "json"}).out.toUtf8();
            QJsonParseError error;
            QJsonDocument::fromJson(json, &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            // The upper-case extension in list.CSV must work like a lower-case one, and .txt gives
            // the tab-separated form.
            for (const auto &[name, expected] :
                 {std::pair{QStringLiteral("list.json"), json}, std::pair{QStringLiteral("list.CSV"), csv.out.toUtf8()},
                  std::pair{QStringLiteral("list.txt"), tsv.out.toUtf8()}}) {
                const QString path = f.tmp.filePath(name);
                const test::CliResult written = f.run({list, "--output", path});
                QVERIFY2(written.exitCode == 0, qPrintable(written.err));
                QCOMPARE(written.out, QString());
                QCOMPARE(test::readFile(path), expected);
            }
            QCOMPARE(f.run({list, "--format", "csv", "--output", "-"}).out, csv.out);
            QCOMPARE(f.run({list, "--output", "-"}).out, tsv.out);
        }

        const QString users = f.tmp.filePath("абоненты.xlsx");
        test::CliResult r = f.run({"subscribers", "--output", users});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QString());
        test::Workbook book = test::readWorkbook(users);
        QVERIFY(book.read);
        QCOMPARE(book.sheetNames, QStringList{"Абоненты"});
        QCOMPARE(book.row(1, u'D'), (QStringList{"Номер", "Имя", "Абонплата", "Группа"}));
        QCOMPARE(book.row(2, u'D'), (QStringList{"503456789", "Петров", "12.25", "Отдел, \"1\""}));
        QCOMPARE(book.cells.value("A2").number, std::optional<double>(503456789));
        QCOMPARE(book.cells.value("C2").number, std::optional<double>(12.25));
        // Comparing with an optional tells a stored fee of 0 from a cell that holds no number.
        QCOMPARE(book.cells.value("C3").number, std::optional<double>(0));
        // A name of digits stays the name.
        QCOMPARE(book.cells.value("B3").text, "007");
        // Kept as a number, 007 would lose its zeros and become 7.
        QVERIFY(!book.cells.value("B3").number);
        QVERIFY(!book.cells.value("D2").number);

        // An extension that says nothing about the form: --format decides here.
        const QString groups = f.tmp.filePath("groups.bin");
        r = f.run({"groups", "--format", "xlsx", "--output", groups});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        book = test::readWorkbook(groups);
        QCOMPARE(book.sheetNames, QStringList{"Группы"});
        QCOMPARE(book.cells.value("A2").number, std::optional<double>(double(group)));
        QCOMPARE(book.cells.value("B3").text, "2024");
        QVERIFY(!book.cells.value("B3").number);

        // A workbook that cannot be written is a failure naming the file.
        const QString nowhere = f.tmp.filePath("нет/абоненты.xlsx");
        // The folder нет has not been made, so the file cannot be created. The command line itself
        // is fine, hence code 1.
        r = f.run({"subscribers", "--output", nowhere});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(nowhere), qPrintable(r.err));
    }

    void badFilesAreNamedAndKept()
    {
        const test::CliFixture f;
        const QString &store = f.settingsFile;
        const QByteArray brokenStore = "not a registry file\n";
        test::writeFile(store, brokenStore);
        test::CliResult r = f.run({"settings"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(store), qPrintable(r.err));
        QCOMPARE(test::readFile(store), brokenStore);

        // A second fixture is needed, because the first one's broken settings file already stops
        // the command and would hide a failure of the table.
        const test::CliFixture other;
        const QString &data = other.data;
        // The data folder is made by hand so that the broken table is in place before the first
        // command gets to prepare the folder.
        QDir().mkpath(data);
        const QByteArray junk(4096, '\x5a');
        test::writeFile(data + "/Groups.db", junk);
        r = other.run({"settings"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(data + "/Groups.db"), qPrintable(r.err));
        QCOMPARE(test::readFile(data + "/Groups.db"), junk);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
