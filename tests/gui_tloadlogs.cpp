#include "app/regfilestore.h"
#include "app/widgets/mainwindow.h"
#include "db/tables.h"
#include "guisupport.h"
#include "import/widgets/tloadlogs.h"
#include "importsupport.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace telvoro;

namespace {

const QString kFixture = QStringLiteral(TELVORO_TEST_DATA "/import/window");

// Copies the fixture logs into a folder of their own.
void copyFixture(const QString &to)
{
    for (const char *name : {"calls_a.txt", "2004/calls_b.txt"}) {
        const QString target = QDir(to).filePath(QString::fromLatin1(name));
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(QDir(kFixture).filePath(QString::fromLatin1(name)), target);
    }
}

// Saves a grab of the window when TELVORO_SCREENSHOT_DIR names a folder.
void screenshot(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("TELVORO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // What the screen shows: the window within its shape.
    QImage shot(w.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    QPainter p(&shot);
    p.setClipRegion(w.mask().isEmpty() ? QRegion(w.rect()) : w.mask());
    p.drawPixmap(0, 0, w.grab());
    p.end();
    shot.save(QDir(dir).filePath(name));
}

struct WindowFixture
{
    QTemporaryDir tmp;
    QString logs = tmp.filePath(QStringLiteral("logs"));
    AppContext context;
    TLoadLogs window{context};

    WindowFixture()
    {
        context.dataFolder = tmp.filePath(QStringLiteral("Data"));
        db::prepareDataFolder(context.dataFolder);
        copyFixture(logs);
        context.current = test::kyivstarSettings(logs);
        context.current.fileMask = QStringLiteral("calls*.txt");
    }
    // Shows the window and waits for its run to end.
    bool run()
    {
        QSignalSpy finished(&window, &TLoadLogs::runFinished);
        window.show();
        return finished.wait(20000);
    }
};

} // namespace

class TestTLoadLogs final : public QObject
{
    Q_OBJECT

private slots:
    void looksAsDesigned();
    void runShowsItsOutcomeAndProblems();
    void windowStaysWhileTheRunGoesOn();
    void directionCheckBoxIsKeptAndObeyed();
    void importCommandAddsNewSubscribers();
    void importCommandNamesNumbersItCannotAdd();
    void importCommandOpensSettingsFirst();
};

void TestTLoadLogs::looksAsDesigned()
{
    AppContext context;
    TLoadLogs w(context);
    QCOMPARE(w.size(), QSize(430, 115));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.SpeedButton1->text(), QStringLiteral("Закрыть"));
    QCOMPARE(w.ChDir->text(), QStringLiteral("Определять направление"));
    QVERIFY(w.ChDir->isChecked());
    QVERIFY(w.Problems->isHidden());
    // Outside the rounded panel and its shadow nothing of the window shows.
    QVERIFY(w.mask().contains(QPoint(200, 50)));
    QVERIFY(!w.mask().contains(QPoint(0, 0)));
    QVERIFY(!w.mask().contains(QPoint(429, 114)));
    QVERIFY(w.mask().contains(QPoint(427, 60)));
    for (const char *name : {"Label1", "Label2", "Label3", "Gauge1", "SpeedButton1", "ChDir"})
        QVERIFY2(w.findChild<QWidget *>(QString::fromLatin1(name)), name);
}

void TestTLoadLogs::runShowsItsOutcomeAndProblems()
{
    WindowFixture f;
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), QDir(f.logs).filePath(QStringLiteral("calls_bad.txt"))));
    QVERIFY(f.run());
    TLoadLogs &w = f.window;
    screenshot(w, QStringLiteral("tloadlogs-problems.png"));

    QCOMPARE(w.Label1->text(), QStringLiteral("Логи загружены с ошибками."));
    QCOMPARE(w.Label3->text(), QStringLiteral("Добавлено: 4 звонков"));
    QCOMPARE(w.Label2->text(), QStringLiteral("Файлы: загружено 2, уже были 0, ошибки 1. Отброшено строк: 1"));
    QVERIFY(w.SpeedButton1->isEnabled());
    QCOMPARE(w.Gauge1->value(), w.Gauge1->maximum());
    QVERIFY(w.isVisible());
    QVERIFY(w.Problems->isVisible());
    QVERIFY(w.Problems->toPlainText().contains(QDir(f.logs).filePath(QStringLiteral("calls_bad.txt"))));
    QVERIFY(w.height() > 115);
    QCOMPARE(f.context.importedNumberList, QStringList({"1234567", "7654321"}));

    w.SpeedButton1->click();
    QVERIFY(!w.isVisible());

    // The next run, without the unreadable file: all is stored already.
    QFile::remove(QDir(f.logs).filePath(QStringLiteral("calls_bad.txt")));
    QVERIFY(f.run());
    screenshot(w, QStringLiteral("tloadlogs-done.png"));
    QCOMPARE(w.Label1->text(), QStringLiteral("Логи успешно загружены."));
    QCOMPARE(w.Label3->text(), QStringLiteral("Добавлено: 0 звонков"));
    QCOMPARE(w.Label2->text(), QStringLiteral("Файлы: загружено 0, уже были 2, ошибки 0. Отброшено строк: 0"));
    QVERIFY(w.Problems->isHidden());
    QCOMPARE(w.size(), QSize(430, 115));
    QCOMPARE(f.context.importedNumberList, QStringList({"1234567", "7654321"}));
    w.SpeedButton1->click();

    // No file at all.
    f.context.current.fileMask = QStringLiteral("none*.txt");
    QVERIFY(f.run());
    QCOMPARE(w.Label3->text(), QStringLiteral("Добавлено: 0 звонков"));
    QCOMPARE(w.Label2->text(), QStringLiteral("Файлы по маске «none*.txt» не найдены."));
    QVERIFY(f.context.importedNumberList.isEmpty());
}

void TestTLoadLogs::windowStaysWhileTheRunGoesOn()
{
    WindowFixture f;
    TLoadLogs &w = f.window;
    bool sawRun = false;
    bool buttonEnabled = true;
    QString status;
    QString file;
    QSignalSpy finished(&w, &TLoadLogs::runFinished);
    w.show();
    // Queued behind the start of the run: fires from the events it lets through.
    QTimer::singleShot(0, &w, [&] {
        sawRun = w.isRunning();
        buttonEnabled = w.SpeedButton1->isEnabled();
        status = w.Label1->text();
        file = w.Label2->text();
        screenshot(w, QStringLiteral("tloadlogs-running.png"));
        w.reject();
        w.close();
    });
    QVERIFY(finished.wait(20000));
    QVERIFY(sawRun);
    QVERIFY(!buttonEnabled);
    QCOMPARE(status, QStringLiteral("Идет загрузка логов...."));
    QVERIFY2(file.startsWith(QStringLiteral("Обрабатывается: ") + f.logs), qPrintable(file));
    QVERIFY(w.isVisible());
    QCOMPARE(w.lastResult().summary.callsStored, 4);
}

void TestTLoadLogs::directionCheckBoxIsKeptAndObeyed()
{
    WindowFixture f;
    f.window.ChDir->setChecked(false);
    QVERIFY(f.run());
    QVERIFY(!f.window.ChDir->isChecked());
    const QList<CallRecord> calls = test::storedCalls(f.context.dataFolder);
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls.at(1).direction, QStringLiteral("Междугородная связь"));
    QCOMPARE(calls.at(1).numberTel, std::optional<QString>(QStringLiteral("8 044 212 34 56")));
}

namespace {

struct FormFixture
{
    QTemporaryDir tmp;
    RegFileStore store{tmp.filePath(QStringLiteral("settings.reg"))};
    AppContext context;
    QString logs = tmp.filePath(QStringLiteral("logs"));

    FormFixture()
    {
        context.store = &store;
        context.dataFolder = tmp.filePath(QStringLiteral("Data"));
        db::prepareDataFolder(context.dataFolder);
    }
    bool storeSettings(const QString &operatorName, const QString &folder) const
    {
        return test::runCli({QStringLiteral("--settings"), store.path(), QStringLiteral("settings"),
                             QStringLiteral("--operator"), operatorName, QStringLiteral("--folder"), folder})
                   .exitCode == 0;
    }
    QList<Subscriber> users() const { return db::UsersTable(context.dataFolder).all(); }
};

// Closes the import window as soon as its run is over.
void closeWhenDone(TForm1 &form, int *runs)
{
    QObject::connect(form.LoadLogs, &TLoadLogs::runFinished, form.LoadLogs, [&form, runs] {
        ++*runs;
        QTimer::singleShot(0, form.LoadLogs, [&form] { form.LoadLogs->SpeedButton1->click(); });
    });
}

} // namespace

void TestTLoadLogs::importCommandAddsNewSubscribers()
{
    FormFixture f;
    QVERIFY(f.storeSettings(QStringLiteral("Киевстар"), QStringLiteral(TELVORO_SOURCE_DIR "/samples/kyivstar")));
    TForm1 form(f.context);
    form.FormActivate();
    int runs = 0;
    closeWhenDone(form, &runs);

    form.importCommand();
    QCOMPARE(runs, 1);
    const QList<Subscriber> users = f.users();
    QCOMPARE(users.size(), 3);
    QCOMPARE(users.at(0).name, QStringLiteral("Абонент 1"));
    QCOMPARE(users.at(0).numberTel, std::optional<qint64>(1234567));
    QCOMPARE(test::storedCalls(f.context.dataFolder).size(), 14);
    // The subscriber views were filled anew with them.
    QCOMPARE(form.UsersBox->model()->rowCount(), 3);

    form.importCommand();
    QCOMPARE(runs, 2);
    QCOMPARE(f.users().size(), 3);
    QCOMPARE(test::storedCalls(f.context.dataFolder).size(), 14);
}

void TestTLoadLogs::importCommandNamesNumbersItCannotAdd()
{
    FormFixture f;
    test::writeLog(QDir(f.logs).filePath(QStringLiteral("calls_x.txt")),
                   {test::kyivstarSubscriber(QStringLiteral("12a4567")), test::kyivstarCall(QStringLiteral("01.03.2004 10:00:00")),
                    test::kyivstarSubscriber(QStringLiteral("7654321")), test::kyivstarCall(QStringLiteral("01.03.2004 11:00:00"))});
    QVERIFY(f.storeSettings(QStringLiteral("Киевстар"), f.logs));
    TForm1 form(f.context);
    form.FormActivate();
    int runs = 0;
    closeWhenDone(form, &runs);
    test::MessageBoxAnswerer answerer;

    form.importCommand();
    QCOMPARE(runs, 1);
    QCOMPARE(answerer.texts.size(), 1);
    QVERIFY2(answerer.texts.first().contains(QStringLiteral("«12a4567»")), qPrintable(answerer.texts.first()));
    const QList<Subscriber> users = f.users();
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().numberTel, std::optional<qint64>(7654321));
}

void TestTLoadLogs::importCommandOpensSettingsFirst()
{
    FormFixture f;
    TForm1 form(f.context);
    form.FormActivate(); // a first start: no folder, no layout
    int runs = 0;
    closeWhenDone(form, &runs);
    bool settingsShown = false;
    // Cancel the settings dialog as soon as it is up.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(top);
            if (dialog && dialog != form.LoadLogs && dialog->isVisible()) {
                settingsShown = true;
                dialog->reject();
            }
        }
    });
    watcher.start(20);

    form.importCommand();
    QVERIFY(settingsShown);
    QCOMPARE(runs, 0);
    QVERIFY(f.users().isEmpty());
}

QTEST_MAIN(TestTLoadLogs)
#include "gui_tloadlogs.moc"
