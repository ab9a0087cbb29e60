/*
 * Runs the chart and report commands through one shared fixture and checks what comes back: the
 * exit code, both output streams and the files written. Settings, import and names are stored once
 * up front, and no test here changes them, so the tests do not depend on each other's order. The
 * _data functions supply rows to the test of the same name, which directs the output into a
 * temporary place. Exit code 0 stands for done, 2 for a refused command line and 1 for a file that
 * could not be written.
 */
#include "clisupport.h"
#include "testsupport.h"
#include "xlsxsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

// The chart and workbook outputs of the command line, over the sample
// Kyivstar logs: four groups of three subscribers, 14 calls.
class TestChartCli : public QObject
{
    Q_OBJECT

    test::CliFixture m_cli;

private slots:
    // Qt Test runs this once before the other tests, and a failure here keeps them from running.
    // The order matters: import is given no folder or operator of its own, so the settings have to
    // be stored first.
    void initTestCase()
    {
        QCOMPARE(m_cli.run({"settings", "--operator", "Киевстар", "--folder", TELVORO_SOURCE_DIR "/samples/kyivstar"})
                     .exitCode,
                 0);
        QCOMPARE(m_cli.run({"import"}).exitCode, 0);
        QCOMPARE(m_cli.run({"subscribers", "set", "1234567", "--name", "Иван Петров"}).exitCode, 0);
        // The empty name is a case of its own: the tree's point for this subscriber has an empty
        // label, and the list's has just a space and the month. The third subscriber shows up as
        // Абонент 3, a name that nothing here sets.
        QCOMPARE(m_cli.run({"subscribers", "set", "7654321", "--name", ""}).exitCode, 0);
    }

    void chartOfTheReport_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("points");
        const QStringList all{"--from", "2000-01-01", "--to", "2030-12-31"};
        // The output name has to stay the last argument, because the test swaps args.last() for a
        // path in its temporary folder and picks the check by that name's extension.
        QTest::newRow("pie of the tree by money")
            << all + QStringList{"--kind", "pie", "--by", "money", "--output", "c.png"}
            << "Иван Петров \t9.58\n\t2.1\nИван Петров \t2.4\nАбонент 3 \t2\n";
        QTest::newRow("bars of the list by count")
            << all + QStringList{"--view", "list", "--kind", "bar", "--by", "count", "--output", "c.svg"}
            << "Иван Петров  03.2004\t6\n 03.2004\t4\nИван Петров  04.2004\t2\nАбонент 3  04.2004\t2\n";
        QTest::newRow("detailed tree: no points")
            << all + QStringList{"--detail", "--kind", "pie", "--by", "time", "--output", "c.pdf"} << "";
    }

    void chartOfTheReport()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, points);
        QTemporaryDir out;
        args.last() = out.filePath(args.last());
        const test::CliResult r = m_cli.run(QStringList{"chart"} + args);
        QCOMPARE(r.exitCode, 0);
        // The points come alone on standard output, a label, a tab and a value per line, while the
        // message goes to the error stream. That is why the whole output can be compared.
        QCOMPARE(r.out, points);
        QVERIFY(r.err.contains("Отчет создан."));
        const QByteArray bytes = test::readFile(args.last());
        if (args.last().endsWith(".png")) {
            const QImage image = QImage::fromData(bytes);
            QCOMPARE(image.size(), QSize(785, 405));
            // The pie's legend in the top right corner.
            QCOMPARE(QColor(image.pixel(image.width() - 12, 12)), QColor(255, 255, 128));
        } else if (args.last().endsWith(".svg")) {
            // The share comes from the counts of the bars row: 6 of 6 + 4 + 2 + 2 = 14 calls is
            // 42.857 %, shown as 42.86 %. The pattern allows any number of spaces between the
            // parts.
            QVERIFY(QString::fromUtf8(bytes).contains(QRegularExpression(">Иван Петров +03\\.2004 +42\\.86 %<")));
        } else {
            QVERIFY(bytes.startsWith("%PDF"));
        }
    }

    void refusesBadCharts_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no kind") << QStringList{"--by", "money", "--output", "c.png"} << "--kind";
        QTest::newRow("bad kind") << QStringList{"--kind", "donut", "--by", "money", "--output", "c.png"}
                                  << "параметр --kind";
        QTest::newRow("bad quantity") << QStringList{"--kind", "pie", "--by", "weight", "--output", "c.png"}
                                      << "параметр --by";
        QTest::newRow("bad marks") << QStringList{"--kind", "pie", "--by", "money", "--marks", "8", "--output", "c.png"}
                                   << "параметр --marks";
        QTest::newRow("no output") << QStringList{"--kind", "pie", "--by", "money"} << "--output";
        QTest::newRow("bad extension") << QStringList{"--kind", "pie", "--by", "money", "--output", "c.jpg"}
                                       << "параметр --output";
        QTest::newRow("bad report option")
            << QStringList{"--kind", "pie", "--by", "money", "--from", "1.1.2003", "--output", "c.png"}
            << "параметр --from";
    }

    void refusesBadCharts()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir out;
        // The rows give bare file names, which resolve against the current folder. Working in an
        // empty one lets the last check see a stray file under whatever name it was written.
        QDir::setCurrent(out.path());
        const test::CliResult r = m_cli.run(QStringList{"chart"} + args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }

    void listAsWorkbook()
    {
        QTemporaryDir out;
        const QString path = out.filePath("report.xlsx");
        const test::CliResult r =
            m_cli.run({"report", "--from", "2000-01-01", "--to", "2030-12-31", "--view", "list", "--output", path});
        QCOMPARE(r.exitCode, 0);
        const test::Workbook book = test::readWorkbook(path);
        QVERIFY(book.read);
        // Ten columns, A to J, and five rows: the header and the four pairs of subscriber and
        // month that the list chart also shows.
        QCOMPARE(book.dimension, "A1:J5");
        QCOMPARE(book.row(1), (QStringList{"Имя, номер", "Дата", "Время", "Тип звонка", "Направление", "№ телефона",
                                           "Время", "Деньги", "Кол. звонков", "Месяц"}));
        QCOMPARE(book.row(2),
                 (QStringList{"Иван Петров  (1234567)", "", "", "", "", "", "0.22", "9.58", "6", "03.2004"}));
        // The figures are numbers a spreadsheet sums; the month tells the rows apart.
        QCOMPARE(book.cells.value("H2").number, 9.58);
        QCOMPARE(book.cells.value("I2").number, 6.0);
        QCOMPARE(book.text("J4"), "04.2004");

        // The workbook holds the list only.
        const test::CliResult tree = m_cli.run({"report", "--output", out.filePath("tree.xlsx")});
        QCOMPARE(tree.exitCode, 2);
        QVERIFY2(tree.err.contains("--view list"), qPrintable(tree.err));
        QVERIFY(!QFile::exists(out.filePath("tree.xlsx")));
    }

    // Every file the command line writes, on a disk that fills up under
    // it: the command fails naming the file and the reason, and the file
    // the name held before stays whole, with no part file beside it.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<qint64>("room");
        const QStringList all{"--from", "2000-01-01", "--to", "2030-12-31"};
        const QStringList pie = QStringList{"chart"} + all + QStringList{"--kind", "pie", "--by", "money", "--output"};
        const QStringList report = QStringList{"report"} + all + QStringList{"--detail", "--output"};
        const QStringList list = QStringList{"report"} + all + QStringList{"--view", "list", "--output"};
        // With 0 bytes no data fits at all; with 4096 some may already be on the disk when the
        // space runs out. Both must leave the old file alone.
        for (const qint64 room : {qint64(0), qint64(4096)}) {
            const char *roomName = room == 0 ? "no room" : "a page of room";
            QTest::addRow("png chart, %s", roomName) << pie + QStringList{"c.png"} << room;
            QTest::addRow("pdf chart, %s", roomName) << pie + QStringList{"c.pdf"} << room;
            QTest::addRow("svg chart, %s", roomName) << pie + QStringList{"c.svg"} << room;
            QTest::addRow("workbook, %s", roomName) << list + QStringList{"r.xlsx"} << room;
        }
        // The report texts are smaller than a page.
        QTest::newRow("tree text, no room") << report + QStringList{"r.txt"} << qint64(0);
        QTest::newRow("list text, no room") << list + QStringList{"r.tsv"} << qint64(0);
    }

    void fullDiskKeepsTheOldFile()
    {
        QFETCH(QStringList, args);
        QFETCH(qint64, room);
        test::SmallFileSystem fs;
        if (!fs.mounted())
            QSKIP(qPrintable(fs.skipReason()));

        // What the command writes with room enough, larger than the room.
        const QString name = args.last();
        QTemporaryDir roomy;
        args.last() = roomy.filePath(name);
        test::CliResult r = m_cli.run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Guards the test itself: an output that fitted into the room would not fail, and the
        // check for exit code 1 would mean nothing.
        QVERIFY(test::readFile(args.last()).size() > room);

        const QString target = fs.filePath(name);
        const QByteArray old = "the file written before\n";
        // The old file is written before the disk is filled, while there is still room for it.
        test::writeFile(target, old);
        fs.fill(room);
        args.last() = target;
        r = m_cli.run(args);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Не удалось записать файл " + target + ": нет места на устройстве"), qPrintable(r.err));
        QCOMPARE(test::readFile(target), old);
        // The exact listing is compared, so a leftover part file fails the test. Sorting is needed
        // because the name can fall on either side of filler: c.png before it, r.xlsx after it.
        QStringList left{name, "filler"};
        left.sort();
        QCOMPARE(fs.entries(), left);

        // With room again the same command replaces the file.
        fs.unfill();
        r = m_cli.run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        if (name.endsWith(".xlsx")) {
            // A workbook packs its time of writing, so its size may differ
            // by a byte or two between runs; its cells may not.
            const test::Workbook written = test::readWorkbook(target);
            QVERIFY(written.read);
            QCOMPARE(written.dimension, test::readWorkbook(roomy.filePath(name)).dimension);
            QCOMPARE(written.row(2), test::readWorkbook(roomy.filePath(name)).row(2));
        } else {
            // Lengths are compared and not bytes, since a PDF, for one, can carry its time of
            // creation.
            QCOMPARE(test::readFile(target).size(), test::readFile(roomy.filePath(name)).size());
        }
        QCOMPARE(fs.entries(), QStringList({name}));
    }
};

QTEST_GUILESS_MAIN(TestChartCli)
#include "test_chartcli.moc"
