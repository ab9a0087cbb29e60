#include "app/regfilestore.h"
#include "app/settings.h"
#include "app/widgets/errorbox.h"
#include "app/widgets/mainwindow.h"
#include "db/datetime.h"
#include "db/tables.h"
#include "guisupport.h"
#include "mainwindowsupport.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QHelpEvent>
#include <QToolTip>

#include <cerrno>
#include <cstring>

using namespace telvoro;
using telvoro::test::named;

class TestMainWindow : public QObject
{
    Q_OBJECT

    struct Fixture : test::MainWindowFixture
    {
        using MainWindowFixture::MainWindowFixture;
        // Shows one of the program's own windows and closes it again, as the
        // settings dialog or the About window would be.
        void openAndCloseOwnWindow()
        {
            QDialog dialog(form.get());
            QTimer::singleShot(50, &dialog, [&] { dialog.accept(); });
            form->execOwnWindow(&dialog);
            if (!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == form->windowHandle(); }, 2000))
                qWarning("the focus did not come back to the main window");
        }
    };

private slots:
    void frame()
    {
        Fixture f;
        TForm1 &w = f.open();
        QCOMPARE(w.windowTitle(), QStringLiteral("Telvoro."));
        QCOMPARE(w.size(), QSize(800, 600));
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->count(), 3);
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->tabText(0), QStringLiteral("Отчеты"));
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->tabText(1), QStringLiteral("Диаграммы"));
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->tabText(2), QStringLiteral("Абоненты"));

        QStringList hints;
        for (QAction *a : named<QToolBar>(w, "ToolBar1")->actions()) {
            if (a->isSeparator())
                hints << "-";
            else if (auto *b = qobject_cast<QToolButton *>(named<QToolBar>(w, "ToolBar1")->widgetForAction(a)))
                hints << b->toolTip();
        }
        QCOMPARE(hints.mid(0, 12), QStringList({"Загрузка логов...", "-", "Экспорт отчета в Excel", "-",
                                                "Нарисовать диаграмму", "-", "Переключение вида отчета", "-",
                                                "Растяжка отчета", "-", "Настройки", "-"}));

        QStringList menus;
        for (QAction *m : w.menuBar()->actions())
            menus << m->text();
        QCOMPARE(menus, QStringList({"Файл", "Отчеты", "Сервис", "Вид", "?"}));
        QCOMPARE(named<QAction>(w, "actImport")->shortcut(), QKeySequence(Qt::Key_F3));
        QCOMPARE(named<QAction>(w, "actExit")->shortcut(), QKeySequence(Qt::Key_F10));
        QCOMPARE(named<QAction>(w, "actDocs")->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(w.findChild<QDateTimeEdit *>("DateBn"), named<QDateTimeEdit>(w, "DateBn"));
    }

    void firstActivationReadsAndCreatesTheStore()
    {
        Fixture f;
        TForm1 &w = f.open();
        QCOMPARE(w.formActivateCount(), 1);
        QVERIFY(f.store.keyExists(kSettingsKey));
        QCOMPARE(toDayCount(named<QDateTimeEdit>(w, "DateBn")->dateTime()), 37895.0);
        QCOMPARE(toDayCount(named<QDateTimeEdit>(w, "DateEd")->dateTime()), 37925.0);
        QVERIFY(!named<QCheckBox>(w, "Abon")->isChecked() && !named<QCheckBox>(w, "BalansSum")->isChecked() && named<QCheckBox>(w, "SpravSum")->isChecked());
        QVERIFY(!named<SubscriberTreeView>(w, "UsersTree")->isHidden() && named<SubscriberCheckList>(w, "UsersBox")->isHidden());

        // The hint style is in force once the window has been active.
        QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), QColor(192, 220, 192));
        QCOMPARE(QToolTip::font().pointSize(), 10);
        QWidget *importButton = named<QToolBar>(w, "ToolBar1")->widgetForAction(named<QAction>(w, "actImport"));
        QHelpEvent hint(QEvent::ToolTip, QPoint(2, 2), importButton->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(importButton, &hint);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Загрузка логов..."));
        QToolTip::hideText();
    }

    void closingAnOwnWindowResetsThePage()
    {
        Fixture f;
        TForm1 &w = f.open();
        w.resize(700, 520);
        named<QDateTimeEdit>(w, "DateBn")->setDate(QDate(2005, 1, 1));
        named<QAbstractItemView>(w, "RepList")->hide();
        named<QTreeView>(w, "RepTree")->show();
        named<QTabWidget>(w, "PageControl1")->setCurrentIndex(2);

        f.openAndCloseOwnWindow();
        QCOMPARE(w.formActivateCount(), 2);
        QCOMPARE(w.size(), QSize(800, 600));
        QCOMPARE(named<QDateTimeEdit>(w, "DateBn")->date(), QDate(2003, 10, 1));
        QVERIFY(!named<QAbstractItemView>(w, "RepList")->isHidden() && named<QTreeView>(w, "RepTree")->isHidden() && named<QToolButton>(w, "SpeedButton1")->isHidden());
        QCOMPARE(named<QTabWidget>(w, "PageControl1")->currentIndex(), 0);

        // A window that is not one of the program's own does not count.
        QDialog other;
        QTimer::singleShot(50, &other, [&] { other.accept(); });
        other.exec();
        w.activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == w.windowHandle(); }, 2000));
        QCOMPARE(w.formActivateCount(), 2);
    }

    void reportOptionsAreSavedOnCloseAndTheListStaysShown()
    {
        Fixture f;
        {
            TForm1 &w = f.open();
            named<QCheckBox>(w, "Abon")->setChecked(true);
            named<QCheckBox>(w, "SpravSum")->setChecked(false);
            named<QDateTimeEdit>(w, "DateEd")->setDate(QDate(2004, 2, 29));
            named<QDateTimeEdit>(w, "DateBn")->setDateTime(QDateTime(QDate(2004, 3, 5), QTime(6, 0))); // a time of day is kept
            named<SubscriberTreeView>(w, "UsersTree")->hide();
            named<SubscriberCheckList>(w, "UsersBox")->show();
            w.close();
        }
        RegistryKey key(f.store);
        QVERIFY(key.openKey(kSettingsKey, false));
        QVERIFY(key.readBool("Abon"));
        QVERIFY(!key.readBool("Sprav"));
        QVERIFY(key.readBool("TypeList"));
        QCOMPARE(fromDayCount(key.readDateTime("DE")).date(), QDate(2004, 2, 29));
        QCOMPARE(key.readDateTime("DB"), 38051.25);

        TForm1 &again = f.open();
        QVERIFY(named<QCheckBox>(again, "Abon")->isChecked());
        QVERIFY(!named<SubscriberCheckList>(again, "UsersBox")->isHidden() && named<SubscriberTreeView>(again, "UsersTree")->isHidden());
        f.openAndCloseOwnWindow();
        QVERIFY(!named<SubscriberCheckList>(again, "UsersBox")->isHidden() && named<SubscriberTreeView>(again, "UsersTree")->isHidden());
    }

    void storeChangedByHandShowsTheError()
    {
        Fixture f;
        test::writeFile(f.store.path(), "Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Qorvent]\r\n\"DB\"=\"yesterday\"\r\n");
        test::MessageBoxAnswerer answerer;
        f.open();
        QTRY_COMPARE(answerer.texts, QStringList({"Invalid data type for 'DB'."}));
    }

    void optionsThatCannotBeSavedOnCloseAreShown()
    {
        Fixture f(QStringLiteral("config/settings.reg"));
        TForm1 &w = f.open();
        // The settings folder goes, and a file takes its name.
        QVERIFY(QDir(f.dir.filePath("config")).removeRecursively());
        test::writeFile(f.dir.filePath("config"), "not a folder");
        test::MessageBoxAnswerer answerer;
        w.close();
        QCOMPARE(answerer.texts.size(), 1);
        const QString text = answerer.texts.first();
        QVERIFY2(text.contains(f.store.path() + ": cannot write the settings file: ")
                     && text.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))),
                 qPrintable(text));
    }

    void clearCallsAsksFirst()
    {
        Fixture f;
        TForm1 &w = f.open();
        db::CallsTable(f.context.dataFolder).append({QDate(2004, 3, 5), QTime(1, 2, 3), 1, {}, {}, {}, 1, 0, 0, 3});
        db::UsersTable(f.context.dataFolder).append({0, 0, "A", 1234567, 0});

        test::MessageBoxAnswerer answerer(QMessageBox::No);
        named<QAction>(w, "actClearCalls")->trigger();
        QCOMPARE(answerer.texts, QStringList({"Все данные по звонкам будут удалены. Вы уверены?"}));
        QVERIFY(!db::CallsTable(f.context.dataFolder).isEmpty());

        answerer.setAnswer(QMessageBox::Yes);
        named<QAction>(w, "actClearCalls")->trigger();
        QVERIFY(db::CallsTable(f.context.dataFolder).isEmpty());
        QCOMPARE(db::UsersTable(f.context.dataFolder).all().size(), 1);
    }

    // A disabled tool button's picture is plainly fainter than when enabled.
    void disabledToolButtonsLookDisabled_data()
    {
        QTest::addColumn<QString>("action");
        for (const char *name : {"actImport", "actExcel", "actChart", "actSwitchView", "actSettings"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void disabledToolButtonsLookDisabled()
    {
        QFETCH(QString, action);
        Fixture f;
        TForm1 &w = f.open();
        QAction *a = named<QAction>(w, action.toLatin1().constData());
        QWidget *button = named<QToolBar>(w, "ToolBar1")->widgetForAction(a);
        QVERIFY(button);
        const bool wasEnabled = a->isEnabled();
        // Darkness of the picture, weighted by how opaque each pixel is.
        const auto ink = [&] {
            const QImage image = button->grab().toImage();
            const QRgb face = image.pixel(1, 1);
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += std::abs(qGray(image.pixel(x, y)) - qGray(face));
            return sum;
        };
        a->setEnabled(true);
        const double enabled = ink();
        a->setEnabled(false);
        const double disabled = ink();
        a->setEnabled(wasEnabled);
        QVERIFY2(enabled > 0 && disabled < 0.45 * enabled, qPrintable(QStringLiteral("%1 / %2").arg(disabled).arg(enabled)));
    }
};

QTEST_MAIN(TestMainWindow)
#include "gui_mainwindow.moc"
