#include "app/regfilestore.h"
#include "app/widgets/mainwindow.h"
#include "db/tables.h"
#include "guisupport.h"
#include "reports/reportcriteria.h"
#include "reports/widgets/reportpage.h"
#include "subscribers/widgets/subscriberselector.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace telvoro;
using telvoro::test::named;

class TestReportPage : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        QTemporaryDir dir;
        RegFileStore store{dir.filePath("settings.reg")};
        AppContext context;
        std::unique_ptr<TForm1> form;

        Fixture()
        {
            context.store = &store;
            context.dataFolder = dir.filePath("Data");
            db::prepareDataFolder(context.dataFolder);
        }
        TForm1 &open()
        {
            form = std::make_unique<TForm1>(context);
            form->show();
            form->activateWindow();
            if (!QTest::qWaitFor([&] { return form->formActivateCount() > 0; }, 2000))
                qWarning("the main window was never activated");
            return *form;
        }
        ReportPage &page() const { return *form->reportPage(); }
        template <typename T = QWidget>
        T *control(const char *name) const { return named<T>(page(), name); }
    };

private slots:
    // Every criteria control under its name with its caption, hint and the
    // value it starts from.
    void criteriaControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("all calls") << "CheckBox9" << "Все звонки" << true;
        QTest::newRow("code 1") << "CheckBox1" << "Городские исходящие" << false;
        QTest::newRow("code 2") << "CheckBox2" << "Мобильные исходящие" << false;
        QTest::newRow("code 3") << "CheckBox4" << "Мобильные входящие" << false;
        QTest::newRow("code 4") << "CheckBox3" << "Городские входящие" << false;
        QTest::newRow("code 5") << "CheckBox11" << "Корпорация исходящие" << false;
        QTest::newRow("code 6") << "CheckBox5" << "Международные исходящие" << false;
        QTest::newRow("code 7") << "CheckBox6" << "Роуминг" << false;
        QTest::newRow("code 8") << "CheckBox7" << "SMS-ки" << false;
        QTest::newRow("code 9") << "CheckBox10" << "Локальные исход." << false;
        QTest::newRow("detail") << "CheckBox8" << "Детализация звонков" << false;
        QTest::newRow("reference price") << "SpravSum" << "Считать по справочной стоимости" << true;
        QTest::newRow("balance price") << "BalansSum" << "Считать по балансовой стоимости" << false;
        QTest::newRow("fee") << "Abon" << "Учитывать абонплату" << false;
    }
    void criteriaControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, ticked);
        Fixture f;
        f.open();
        auto *box = f.page().findChild<QCheckBox *>(name);
        QVERIFY(box);
        QCOMPARE(box->text(), caption);
        QCOMPARE(box->isChecked(), ticked);
        QVERIFY2(box->width() >= box->sizeHint().width(), "caption cut off");
    }

    void otherControlsStartFromTheirInitialValues()
    {
        Fixture f;
        f.open();
        QCOMPARE(f.control<QDateTimeEdit>("TimeBn")->time(), QTime(0, 0, 1));
        QCOMPARE(f.control<QDateTimeEdit>("TimeEd")->time(), QTime(23, 59, 59));
        QCOMPARE(f.control<QDateTimeEdit>("DateBn")->date(), QDate(2003, 10, 1));
        QCOMPARE(f.control<QDateTimeEdit>("DateEd")->date(), QDate(2003, 10, 31));
        QCOMPARE(f.control<QLineEdit>("Edit1")->text(), QString());
        QCOMPARE(f.control<QLineEdit>("Edit1")->font().family(), QStringLiteral("Courier New"));
        auto *minPrice = f.control<QSpinBox>("MinPrice");
        auto *maxPrice = f.control<QSpinBox>("MaxPrice");
        QCOMPARE(minPrice->value(), -9999);
        QCOMPARE(maxPrice->value(), 9999);
        QCOMPARE(minPrice->toolTip(), QStringLiteral("Минимальная стоимость звонка (грн.)"));
        QCOMPARE(maxPrice->toolTip(), QStringLiteral("Максимальная стоимость звонка (грн.)"));
        // The boxes set no bounds of their own.
        minPrice->setValue(-100000);
        maxPrice->setValue(100000);
        QCOMPARE(minPrice->value(), -100000);
        QCOMPARE(maxPrice->value(), 100000);

        auto *stop = f.control<QToolButton>("SpeedButton12");
        QCOMPARE(stop->toolTip(), QStringLiteral("Остановить генерацию отчета"));
        QVERIFY(!stop->isEnabled());
        QCOMPARE(f.control<QAbstractButton>("ReportButton")->text(), QStringLiteral("Создать отчет"));
        for (const char *label : {"Label7", "Label8", "Label9"})
            QCOMPARE(f.control<QLabel>(label)->text(), QStringLiteral("0"));
    }

    // A click on any type box unticks "Все звонки"; ticking "Все звонки"
    // leaves the nine boxes as they are.
    void typeBoxesClearAllCalls()
    {
        Fixture f;
        f.open();
        // A click on the box picture, as a user makes it.
        const auto click = [](QCheckBox *box) {
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        };
        auto *all = f.control<QCheckBox>("CheckBox9");
        for (const CallTypeBox &t : callTypeBoxes()) {
            all->setChecked(true);
            click(f.control<QCheckBox>(t.objectName));
            QVERIFY2(!all->isChecked(), t.objectName);
        }
        click(all);
        QVERIFY(all->isChecked());
        for (const CallTypeBox &t : callTypeBoxes())
            QVERIFY2(f.control<QCheckBox>(t.objectName)->isChecked(), t.objectName);
        // Unticking a type box by a click also clears it.
        click(f.control<QCheckBox>("CheckBox1"));
        QVERIFY(!all->isChecked());
    }

    // The controls read into the run's criteria; the box numbers do not
    // follow the codes.
    void criteriaAreReadFromTheControls()
    {
        Fixture f;
        f.open();
        f.control<QDateTimeEdit>("DateBn")->setDate(QDate(2004, 2, 3));
        f.control<QDateTimeEdit>("DateEd")->setDate(QDate(2004, 3, 4));
        f.control<QDateTimeEdit>("TimeBn")->setTime(QTime(22, 0, 0));
        f.control<QDateTimeEdit>("TimeEd")->setTime(QTime(6, 0, 0));
        f.control<QCheckBox>("CheckBox4")->click();
        f.control<QCheckBox>("CheckBox10")->click();
        f.control<QCheckBox>("CheckBox8")->setChecked(true);
        f.control<QCheckBox>("SpravSum")->setChecked(false);
        f.control<QCheckBox>("BalansSum")->setChecked(true);
        f.control<QCheckBox>("Abon")->setChecked(true);
        QTest::keyClicks(f.control<QLineEdit>("Edit1"), QStringLiteral(" 123"));
        f.control<QSpinBox>("MinPrice")->setValue(1);
        f.control<QSpinBox>("MaxPrice")->setValue(5);

        const ReportCriteria c = f.page().criteria();
        QCOMPARE(c.dateBn, QDate(2004, 2, 3));
        QCOMPARE(c.dateEd, QDate(2004, 3, 4));
        QCOMPARE(c.timeBn, QTime(22, 0, 0));
        QCOMPARE(c.timeEd, QTime(6, 0, 0));
        QVERIFY(!c.allCalls);
        for (int code = 1; code <= CallType::Count; ++code)
            QCOMPARE(c.typeBoxTicked(code), code == CallType::MobileIn || code == CallType::LocalOut);
        QVERIFY(c.detail && !c.spravSum && c.balansSum && c.abon);
        QCOMPARE(c.numberFilter, QStringLiteral(" 123"));
        QCOMPARE(c.minPrice, qint64(1));
        QCOMPARE(c.maxPrice, qint64(5));

        // The clear and reset buttons.
        f.control<QToolButton>("ClearNumberFilter")->click();
        QCOMPARE(f.control<QLineEdit>("Edit1")->text(), QString());
        f.control<QToolButton>("ResetPriceFilter")->click();
        QCOMPARE(f.control<QSpinBox>("MinPrice")->value(), -9999);
        QCOMPARE(f.control<QSpinBox>("MaxPrice")->value(), 9999);
    }

    // On a large window the subscriber views follow the page's height and
    // the controls under them move down; on the smallest window the criteria
    // column scrolls and nothing in it is cut at the right.
    void criteriaColumnFollowsThePage()
    {
        Fixture f;
        TForm1 &w = f.open();
        auto *tree = named<SubscriberTreeView>(w, "UsersTree");
        auto *box = named<SubscriberCheckList>(w, "UsersBox");
        auto *scroll = f.control<QScrollArea>("CriteriaScroll");
        const int designed = tree->height();
        QVERIFY(designed >= 149);
        QVERIFY(!scroll->verticalScrollBar()->isVisible());

        w.resize(1280, 900);
        QTRY_COMPARE(tree->height(), designed + 300);
        QCOMPARE(box->height(), tree->height());
        QCOMPARE(named<QToolButton>(w, "SpeedButton3")->y(), tree->geometry().bottom() + 4);
        QVERIFY(f.control<QCheckBox>("Abon")->y() > tree->geometry().bottom());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QWidget *lastType = f.control("CheckBox10");
        const QPoint lastInPage = lastType->mapTo(&f.page(), QPoint(0, lastType->height()));
        QVERIFY(lastInPage.y() <= f.page().height());
        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (!shots.isEmpty())
            QVERIFY(w.grab().save(shots + QStringLiteral("/report-page-1280x900.png")));

        w.resize(600, 500);
        QCOMPARE(w.size(), QSize(600, 500));
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QCOMPARE(tree->height(), 149);
        for (QWidget *control : f.control("Criteria")->findChildren<QWidget *>()) {
            if (control->isHidden() || control->parentWidget() != f.control("Criteria"))
                continue;
            const int right = control->geometry().right();
            QVERIFY2(right < scroll->viewport()->width(), qPrintable(control->objectName()));
        }
        // The views start right of the column, scroll bar included.
        QVERIFY(named<QTreeView>(w, "RepList")->x() >= scroll->geometry().right());
        if (!shots.isEmpty())
            QVERIFY(w.grab().save(shots + QStringLiteral("/report-page-600x500.png")));
    }
};

QTEST_MAIN(TestReportPage)
#include "gui_reportpage.moc"
