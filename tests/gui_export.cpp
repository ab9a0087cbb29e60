#include "export/widgets/exportcommand.h"
#include "guisupport.h"
#include "xlsxsupport.h"

#include <QDir>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;

namespace {

void fillList(QStandardItemModel &list, bool stopped)
{
    list.setColumnCount(10);
    const QList<QStringList> rows{{"Иван Петров  (1234567)", "", "", "", "", "", "1.50", "12.50", "3", "10.2003"},
                                  {"501234567", "", "", "", "", "", "0.04", "0.35", "1", "10.2003"}};
    for (const QStringList &texts : rows) {
        QList<QStandardItem *> row;
        for (const QString &t : texts)
            row << new QStandardItem(t);
        list.appendRow(row);
    }
    if (stopped)
        list.appendRow(new QStandardItem("Олег  (7654321)"));
}

} // namespace

class GuiExport : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(".config").toUtf8());
        QDir(m_home.path()).mkpath("Documents");
    }

    void exportCommand_data()
    {
        QTest::addColumn<bool>("treeShown");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("programFound");
        QTest::addColumn<QStringList>("messages"); // what the boxes must say
        QTest::newRow("tree shown: nothing") << true << false << true << QStringList{};
        QTest::newRow("opened") << false << false << true << QStringList{};
        QTest::newRow("no program") << false << false << false << QStringList{"Не найдена программа"};
        QTest::newRow("stopped report") << false << true << true << QStringList{"Строка 3 ", "Олег  (7654321)"};
    }

    void exportCommand()
    {
        QFETCH(bool, treeShown);
        QFETCH(bool, stopped);
        QFETCH(bool, programFound);
        QFETCH(QStringList, messages);
        QStandardItemModel list;
        fillList(list, stopped);
        QList<QUrl> opened;
        test::MessageBoxAnswerer answerer;
        QWidget parent;
        const QString path = exportReportList(&parent, &list, treeShown, [&](const QUrl &url) {
            opened << url;
            return programFound;
        });
        QTest::qWait(60);

        const QStringList files = QDir(m_home.filePath("Documents")).entryList(QDir::Files);
        if (treeShown) {
            QVERIFY(path.isEmpty());
            QVERIFY(files.isEmpty());
            QVERIFY(opened.isEmpty());
            QVERIFY(answerer.texts.isEmpty());
            return;
        }
        QCOMPARE(files.size(), 1);
        QCOMPARE(path, m_home.filePath("Documents/" + files.first()));
        QVERIFY(files.first().startsWith("Отчет ") && files.first().endsWith(".xlsx"));
        // Saved first, then opened, whatever else happens.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        const test::Workbook book = test::readWorkbook(path);
        QCOMPARE(book.text("A3"), "501234567");
        QCOMPARE(book.text("A4"), stopped ? "Олег  (7654321)" : "");

        QCOMPARE(answerer.texts.size(), messages.isEmpty() ? 0 : 1);
        for (const QString &part : messages) {
            QVERIFY2(answerer.texts.at(0).contains(part), qPrintable(answerer.texts.at(0)));
            QVERIFY2(answerer.texts.at(0).contains(path), qPrintable(answerer.texts.at(0)));
        }
        // A second export never overwrites the first.
        if (!stopped && programFound) {
            exportReportList(&parent, &list, false, [](const QUrl &) { return true; });
            QCOMPARE(QDir(m_home.filePath("Documents")).entryList(QDir::Files).size(), 2);
        }
    }

    void cleanup()
    {
        QDir(m_home.filePath("Documents")).removeRecursively();
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(GuiExport)
#include "gui_export.moc"
