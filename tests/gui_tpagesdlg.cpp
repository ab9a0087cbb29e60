#include "base/regfilestore.h"
#include "base/settings.h"
#include "base/widgets/elidedlabel.h"
#include "app/widgets/mainwindow.h"
#include "db/tables.h"
#include "guisupport.h"
#include "pgserver.h"
#include "settings/presets.h"
#include "settings/widgets/closeupcombobox.h"
#include "settings/widgets/foldertreemodel.h"
#include "settings/widgets/pagesdlg.h"
#include "testsupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QScopeGuard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace telvoro;
using namespace telvoro::app;
using namespace telvoro::settings;

namespace {

struct Fixture
{
    QTemporaryDir dir;
    QString regPath = dir.filePath("settings.reg");
    RegFileStore store{regPath};
    AppContext context;

    Fixture()
    {
        context.store = &store;
        context.dataFolder = dir.filePath("Data");
    }

    // The settings as the main window leaves them after its first start.
    void firstStart()
    {
        ReportOptions options;
        LoadSettings(store, options, context.current);
    }
    std::unique_ptr<TPagesDlg> open()
    {
        auto dialog = std::make_unique<TPagesDlg>(context);
        dialog->show();
        return dialog;
    }
};

QStringList lengths(const TPagesDlg &d)
{
    return {d.Edit14->text(), d.Edit15->text(), d.Edit16->text(), d.Edit17->text(),
            d.Edit18->text(), d.Edit19->text(), d.Edit20->text(), d.Edit21->text()};
}

QList<QCheckBox *> checks(const TPagesDlg &d)
{
    return {d.CheckBox1, d.CheckBox2, d.CheckBox3, d.CheckBox4, d.CheckBox5, d.CheckBox6, d.CheckBox7, d.CheckBox8};
}

CallTypeMap rows(const TPagesDlg &d)
{
    CallTypeMap pairs;
    for (int row = 0; row < d.TypeStr->rowCount(); ++row)
        pairs.append({d.TypeStr->item(row, 0)->text(), d.TypeStr->item(row, 1)->text()});
    return pairs;
}

// Opens the operator list, moves to the entry (or to none) and closes the
// list with Return, or with Escape when no entry is given.
void pickOperator(TPagesDlg &d, const QString &name)
{
    d.ComboBox1->showPopup();
    QAbstractItemView *view = d.ComboBox1->view();
    QTRY_VERIFY(view->isVisible());
    if (name.isEmpty()) {
        QTest::keyClick(view, Qt::Key_Escape);
    } else {
        view->setCurrentIndex(d.ComboBox1->model()->index(d.ComboBox1->findText(name), 0));
        QTest::keyClick(view, Qt::Key_Return);
    }
    QTRY_VERIFY(!view->isVisible());
    QCoreApplication::processEvents(); // the close is reported from the event loop
}

QString shotsFolder()
{
    return qEnvironmentVariable("TELVORO_SCREENSHOTS");
}

QByteArray storeBytes(const Fixture &f)
{
    return test::readFile(f.regPath);
}

} // namespace

class TestPagesDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Telvoro")); }

    void emptyStoreOpensEmptyAndSaveStopsAtTheDatePosition()
    {
        Fixture f;
        auto d = f.open();
        QCOMPARE(d->windowTitle(), QStringLiteral("Настройки"));
        QCOMPARE(d->PageControl1->currentWidget(), d->TabSheet1);
        QCOMPARE(d->Edit1->text(), QString());
        QCOMPARE(d->Edit2->text(), QStringLiteral("calls*.txt"));
        QCOMPARE(d->ComboBox1->currentIndex(), -1);
        QCOMPARE(d->ComboBox1->currentText(), QString());
        QVERIFY(d->TypeRepDelimited->isChecked());
        QCOMPARE(d->Edit3->text(), QString());
        QCOMPARE(d->TypeStr->rowCount(), 0);
        for (QCheckBox *c : checks(*d))
            QVERIFY(!c->isChecked());

        test::MessageBoxAnswerer answerer;
        d->SpeedButton1->click();
        QCOMPARE(answerer.texts, QStringList{"'' is not a valid integer value."});
        QVERIFY(d->isVisible()); // the dialog stays open
        QCOMPARE(d->result(), int(QDialog::Rejected));
        RegistryKey key(f.store);
        QVERIFY(key.openKey(kSettingsKey, false));
        QCOMPARE(key.readString("DP"), QString());
        QVERIFY(key.valueExists("DP"));
        QCOMPARE(key.readString("FF"), QStringLiteral("calls*.txt"));
        QVERIFY(!key.valueExists("OperGSM"));
        QVERIFY(!f.store.keyExists(kTypeStrKey));
        QCOMPARE(f.context.current.fileMask, QStringLiteral("calls*.txt"));
    }

    void choosingAnOperatorFillsTheFields()
    {
        Fixture f;
        auto d = f.open();
        d->Edit14->setText("12");
        d->Edit2->setText("x*");
        pickOperator(*d, "Киевстар");
        QCOMPARE(d->ComboBox1->currentText(), QStringLiteral("Киевстар"));
        QCOMPARE(d->TypeStr->rowCount(), 12);
        QCOMPARE(d->TypeStr->item(3, 1)->text(), QStringLiteral("Исходящий  GSM-GSM"));
        QCOMPARE(d->TypeStr->item(11, 0)->text(), QStringLiteral("Роуминг"));
        QCOMPARE(lengths(*d), QStringList(8, "0"));
        QCOMPARE(d->Edit11->text(), QStringLiteral(";"));
        QCOMPARE(d->Edit13->text(), QStringLiteral("Тел./"));
        QCOMPARE(d->Edit3->text(), QStringLiteral("1"));
        QCOMPARE(d->Edit10->text(), QStringLiteral("7"));
        QCOMPARE(d->Edit26->text(), QStringLiteral("8"));
        QCOMPARE(d->Edit24->text(), QStringLiteral("sssss"));
        QCOMPARE(d->Edit2->text(), QStringLiteral("calls*.txt"));
        for (QCheckBox *c : checks(*d))
            QVERIFY(c->isChecked());

        pickOperator(*d, "UMC (без разд.)");
        QVERIFY(d->TypeRepFixed->isChecked());
        QCOMPARE(d->Edit11->text(), QString());
        QCOMPARE(lengths(*d), (QStringList{"10", "8", "5", "19", "15", "8", "10", "10"}));
        QCOMPARE(d->TypeStr->rowCount(), 25);
        QCOMPARE(d->Edit2->text(), QStringLiteral("UMC*.*"));

        pickOperator(*d, "UMC (с разд.)");
        QVERIFY(d->TypeRepDelimited->isChecked());
        QCOMPARE(lengths(*d), QStringList(8, "0"));
        QCOMPARE(d->TypeStr->rowCount(), 25);
        QCOMPARE(d->TypeStr->item(9, 1)->text(), QStringLiteral("GINm"));

        // Picking the same operator again throws the edits away.
        d->TypeStr->removeRow(0);
        d->Edit3->setText("99");
        pickOperator(*d, "UMC (с разд.)");
        QCOMPARE(d->TypeStr->rowCount(), 25);
        QCOMPARE(d->Edit3->text(), QStringLiteral("7"));
    }

    void pickingWithTheMouseAppliesThePreset()
    {
        Fixture f;
        auto d = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        d->ComboBox1->showPopup();
        QAbstractItemView *view = d->ComboBox1->view();
        QTRY_VERIFY(view->isVisible());
        const QRect item = view->visualRect(d->ComboBox1->model()->index(2, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        QTRY_VERIFY(!view->isVisible());
        QTRY_COMPARE(d->TypeStr->rowCount(), 25);
        QCOMPARE(d->ComboBox1->currentText(), QStringLiteral("UMC (без разд.)"));
        QCOMPARE(d->Edit14->text(), QStringLiteral("10"));
    }

    void changingTheOperatorWithoutTheListAppliesNothing()
    {
        Fixture f;
        auto d = f.open();
        d->Edit11->setText("#");
        d->Edit14->setText("3");
        d->ComboBox1->setFocus();
        QTest::keyClick(d->ComboBox1, Qt::Key_Down);
        QTest::keyClick(d->ComboBox1, Qt::Key_Down);
        QCoreApplication::processEvents();
        QCOMPARE(d->ComboBox1->currentText(), QStringLiteral("UMC (с разд.)"));
        QCOMPARE(d->Edit11->text(), QStringLiteral("#"));
        QCOMPARE(d->Edit14->text(), QStringLiteral("3"));
        QCOMPARE(d->TypeStr->rowCount(), 0);
    }

    void closingTheListWithNothingChosenOnlyClearsListAndLengths()
    {
        Fixture f;
        auto d = f.open();
        d->Edit11->setText("#");
        d->Edit3->setText("4");
        d->Edit14->setText("3");
        d->Edit12->setText("X");
        d->SpeedButton3->click();
        QCOMPARE(d->TypeStr->rowCount(), 1);
        pickOperator(*d, QString());
        QCOMPARE(d->ComboBox1->currentIndex(), -1);
        QCOMPARE(d->TypeStr->rowCount(), 0);
        QCOMPARE(lengths(*d), QStringList(8, "0"));
        QCOMPARE(d->Edit11->text(), QStringLiteral("#"));
        QCOMPARE(d->Edit3->text(), QStringLiteral("4"));
        QVERIFY(!d->CheckBox1->isChecked());
    }

    void savedProfileReloadsAsItWasSaved()
    {
        Fixture f;
        f.firstStart();
        QDir(f.dir.path()).mkdir("logs");
        CallTypeMap saved;
        {
            auto d = f.open();
            pickOperator(*d, "Киевстар");
            d->TypeStr->selectRow(1);
            d->N1->trigger();                    // "Удалить"
            d->ComboBox2->setCurrentIndex(7);    // "SMS-ка"
            d->Edit12->setText(QString(150, u'Ж'));
            d->SpeedButton3->click();            // "+"
            d->Edit9->setText("-1");
            d->CheckBox3->setChecked(false);
            d->PageControl1->setCurrentWidget(d->TabSheet2);
            d->SpeedButton5->click();            // "UMC"
            saved = rows(*d);
            test::MessageBoxAnswerer answerer;
            d->SpeedButton1->click();
            QVERIFY(answerer.texts.isEmpty());
            QCOMPARE(d->result(), int(QDialog::Accepted));
        }
        QCOMPARE(saved.size(), 12);
        QCOMPARE(saved.at(1).logText, QStringLiteral("Исходящий локальный"));
        QCOMPARE(saved.last(), (CallTypePair{"SMS-ка", QString(150, u'Ж')}));

        // The current settings hold what was saved, the texts cut to 100.
        const CurrentSettings &current = f.context.current;
        QCOMPARE(current.profile.operGSM, QStringLiteral("Киевстар"));
        QCOMPARE(current.profile.fields[FieldPrice].position, -1);
        QCOMPARE(current.fileMask, QStringLiteral("UMC*.*"));
        QCOMPARE(current.typeMap.size(), 12);
        QCOMPARE(current.typeMap.last().logText, QString(100, u'Ж'));

        auto d = f.open();
        QCOMPARE(rows(*d), saved);
        QCOMPARE(d->ComboBox1->currentText(), QStringLiteral("Киевстар"));
        QCOMPARE(d->Edit9->text(), QStringLiteral("-1"));
        QCOMPARE(d->Edit2->text(), QStringLiteral("UMC*.*"));
        QCOMPARE(d->Edit13->text(), QStringLiteral("Тел./"));
        for (QCheckBox *c : checks(*d))
            QVERIFY(c->isChecked());
    }

    void cancelAfterEditsChangesNothing()
    {
        Fixture f;
        f.firstStart();
        {
            auto d = f.open();
            pickOperator(*d, "UMC (с разд.)");
            d->SpeedButton1->click();
        }
        const QByteArray before = storeBytes(f);
        const CurrentSettings current = f.context.current;

        auto d = f.open();
        pickOperator(*d, "Киевстар");
        d->Edit3->setText("5");
        d->SpeedButton4->click();
        d->TypeStr->selectRow(0);
        d->N1->trigger();
        d->SpeedButton2->click(); // "Отменить"
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QVERIFY(!d->isVisible());
        QCOMPARE(storeBytes(f), before);
        QCOMPARE(f.context.current.profile, current.profile);
        QCOMPARE(f.context.current.typeMap, current.typeMap);
        QCOMPARE(f.context.current.fileMask, QStringLiteral("UMC*.*"));
    }

    void callTypeEditor()
    {
        Fixture f;
        auto d = f.open();
        QCOMPARE(d->ComboBox2->currentIndex(), -1);
        QStringList offered;
        for (int i = 0; i < d->ComboBox2->count(); ++i)
            offered << d->ComboBox2->itemText(i);
        QCOMPARE(offered, callTypeChoices());
        QCOMPARE(d->TypeStr->horizontalHeaderItem(0)->text(), QStringLiteral("Тип звонка"));
        QCOMPARE(d->TypeStr->horizontalHeaderItem(1)->text(), QStringLiteral("Описание в логе"));

        // "+" checks nothing and always appends; the type choice stays.
        d->Edit12->setText("GOUKR");
        d->SpeedButton3->click();
        d->ComboBox2->setCurrentIndex(6);
        d->Edit12->setText("CAF");
        d->SpeedButton3->click();
        d->SpeedButton3->click();
        QCOMPARE(rows(*d), (CallTypeMap{{"", "GOUKR"}, {"Роуминг", "CAF"}, {"Роуминг", ""}}));
        QCOMPARE(d->Edit12->text(), QString());
        QCOMPARE(d->ComboBox2->currentText(), QStringLiteral("Роуминг"));

        // The context menu holds "Удалить"; with no row selected it does nothing.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), d->TypeStr->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(d->TypeStr->viewport(), &menuEvent);
        QTRY_VERIFY(d->PopupMenu1->isVisible());
        QCOMPARE(d->PopupMenu1->actions().size(), 1);
        QCOMPARE(d->N1->text(), QStringLiteral("Удалить"));
        d->PopupMenu1->hide();
        d->TypeStr->clearSelection();
        d->N1->trigger();
        QCOMPARE(d->TypeStr->rowCount(), 3);
        d->TypeStr->selectRow(1);
        d->N1->trigger();
        QCOMPARE(rows(*d), (CallTypeMap{{"", "GOUKR"}, {"Роуминг", ""}}));
        QCOMPARE(d->TypeStr->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(d->TypeStr->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // The type column is 100 pixels and the log texts take the rest; a text
    // too long for its column keeps its end in sight and whole in its tool tip.
    void callTypeTextsKeepTheirEnds()
    {
        Fixture f;
        auto d = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        pickOperator(*d, "Киевстар");
        QTableWidget *list = d->TypeStr;
        QTRY_VERIFY(test::rowsLaidOut(*list));
        QHeaderView *header = list->horizontalHeader();
        QCOMPARE(header->sectionSize(0), 100);
        QCOMPARE(header->sectionSize(0) + header->sectionSize(1), list->viewport()->width());

        const QStringList alike = {QStringLiteral("Исходящий междугородный"), QStringLiteral("Исходящий международный")};
        list->setCurrentItem(nullptr);
        list->clearSelection();
        QList<QImage> cells;
        for (const QString &text : alike) {
            const QList<QTableWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            QTableWidgetItem *item = found.first();
            QCOMPARE(item->toolTip(), text);
            QCOMPARE(list->item(item->row(), 0)->toolTip(), list->item(item->row(), 0)->text());
            QVERIFY(list->fontMetrics().horizontalAdvance(text) > header->sectionSize(1)); // too long to show whole
            list->scrollToItem(item);
            cells << list->viewport()->grab(list->visualItemRect(item)).toImage();
        }
        // Cut at the end both would read "Исходящий ме…"; cut in the middle
        // they share their start and differ at the end.
        const QImage &a = cells.at(0);
        const QImage &b = cells.at(1);
        QCOMPARE(a.size(), b.size());
        const QRect start(0, 0, a.width() / 4, a.height());
        const QRect end(a.width() / 2, 0, a.width() / 2, a.height());
        QCOMPARE(a.copy(start), b.copy(start));
        QVERIFY(a.copy(end) != b.copy(end));
        if (const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS"); !shots.isEmpty())
            QVERIFY(list->grab().save(QDir(shots).filePath("TypeStr.png")));
    }

    void folderTreeDoubleClick()
    {
        Fixture f;
        QDir(f.dir.path()).mkdir("logs");
        const QString logs = QDir(f.dir.path()).absoluteFilePath("logs");
        auto d = f.open();
        d->PageControl1->setCurrentWidget(d->TabSheet2);
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QVERIFY(d->Edit1->isReadOnly());

        QTreeView *tree = d->ShellTreeView1;
        auto *model = qobject_cast<FolderTreeModel *>(tree->model());
        QVERIFY(model);
        const QModelIndex index = model->indexForPath(logs);
        QVERIFY(index.isValid());
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree->expand(up);
        tree->scrollTo(index);
        QTRY_VERIFY(tree->visualRect(index).isValid());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        QTRY_COMPARE(d->Edit1->text(), QDir::toNativeSeparators(logs));

        // With nothing selected the folder becomes empty: a double click
        // below the places, with every place closed.
        tree->collapseAll();
        tree->clearSelection();
        const QPointF below(4, tree->visualRect(model->index(model->rowCount() - 1, 0)).bottom() + 6);
        QVERIFY(!tree->indexAt(below.toPoint()).isValid());
        QMouseEvent dbl(QEvent::MouseButtonDblClick, below, tree->viewport()->mapToGlobal(below),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        tree->selectionModel()->clear();
        QApplication::sendEvent(tree->viewport(), &dbl);
        QTRY_COMPARE(d->Edit1->text(), QString());

        d->SpeedButton5->click();
        QCOMPARE(d->Edit2->text(), QStringLiteral("UMC*.*"));
        d->SpeedButton4->click();
        QCOMPARE(d->Edit2->text(), QStringLiteral("calls*.txt"));
    }

    // The tree starts at the home folder, above the other places, and opens
    // at the stored log folder with it chosen; hidden folders and files are
    // not shown.
    void folderTreeOpensAtTheLogFolder_data()
    {
        QTest::addColumn<QString>("stored"); // under the home folder
        QTest::addColumn<QString>("chosen");
        QTest::newRow("stored folder") << "logs/2004" << "logs/2004";
        QTest::newRow("no folder") << "" << "";
        QTest::newRow("folder gone") << "logs/2003" << "";
    }
    void folderTreeOpensAtTheLogFolder()
    {
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        Fixture f;
        const QString home = QDir(f.dir.path()).absoluteFilePath("home");
        for (const char *folder : {"home/logs/2004", "home/Documents", "home/.cache/logs"})
            QVERIFY(QDir(f.dir.path()).mkpath(QString::fromLatin1(folder)));
        test::writeFile(QDir(home).filePath("logs/calls_1.txt"), "x");
        const QByteArray realHome = qgetenv("HOME");
        qputenv("HOME", home.toLocal8Bit());
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", realHome); });
        if (!stored.isEmpty()) {
            RegistryKey key(f.store);
            QVERIFY(key.openKey(kSettingsKey, true));
            key.writeString("DP", QDir::toNativeSeparators(QDir(home).filePath(stored)));
        }

        auto d = f.open();
        d->PageControl1->setCurrentWidget(d->TabSheet2);
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QTreeView *tree = d->ShellTreeView1;
        auto *model = qobject_cast<FolderTreeModel *>(tree->model());
        QVERIFY(model);
        const QModelIndex top = model->index(0, 0);
        QCOMPARE(model->filePath(top), home);
        QCOMPARE(top.data().toString(), QStringLiteral("Домашняя папка"));
        QVERIFY(model->rowCount() >= 2); // the file system and other disks follow
        QCOMPARE(model->filePath(model->index(1, 0)), QStringLiteral("/"));
        QVERIFY(tree->isExpanded(top));
        QStringList underHome;
        for (int row = 0; row < model->rowCount(top); ++row)
            underHome << model->index(row, 0, top).data().toString();
        QCOMPARE(underHome, QStringList({"Documents", "logs"}));
        for (const QModelIndex &shown : {top, model->index(0, 0, top)})
            QVERIFY(!shown.data(Qt::DecorationRole).value<QIcon>().isNull());

        const QModelIndexList selected = tree->selectionModel()->selectedIndexes();
        if (chosen.isEmpty()) {
            QVERIFY(selected.isEmpty());
            return;
        }
        const QString folder = QDir(home).filePath(chosen);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(model->filePath(selected.first()), folder);
        QVERIFY(tree->isExpanded(selected.first().parent()));
        QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(selected.first())));
        // A double click keeps it as the log folder.
        d->Edit1->clear();
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(selected.first()).center());
        QTRY_COMPARE(d->Edit1->text(), QDir::toNativeSeparators(folder));
        if (!QString(shotsFolder()).isEmpty())
            QVERIFY(d->grab().save(QDir(shotsFolder()).filePath("folder-tree.png")));
    }

    void storedOperatorThatIsNoneOfTheListIsNotChosen()
    {
        Fixture f;
        f.firstStart();
        SettingsEditState s;
        applyPreset("Киевстар", s);
        s.operGSM = "Киевстар";
        saveEditState(f.store, s, f.context.current);
        RegistryKey key(f.store);
        key.openKey(kSettingsKey, false);
        key.writeString("OperGSM", "Kyivstar");
        key.writeString("Razdelit", "!");

        auto d = f.open();
        QCOMPARE(d->ComboBox1->currentIndex(), -1);
        QCOMPARE(d->Edit11->text(), QStringLiteral("!"));
        QCOMPARE(d->TypeStr->rowCount(), 12);
        d->SpeedButton1->click();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        QVERIFY(key.openKey(kSettingsKey, false));
        QCOMPARE(key.readString("OperGSM"), QString());
    }

    void badStoredValueStopsTheLoading()
    {
        Fixture f;
        f.firstStart();
        SettingsEditState s;
        applyPreset("Киевстар", s);
        s.operGSM = "Киевстар";
        saveEditState(f.store, s, f.context.current);
        RegistryKey key(f.store);
        key.openKey(kSettingsKey, false);
        key.writeString("zTime", "1");

        test::MessageBoxAnswerer answerer;
        auto d = f.open();
        QTRY_COMPARE(answerer.texts, QStringList{"Invalid data type for 'zTime'."});
        QVERIFY(d->isVisible());
        QCOMPARE(d->Edit13->text(), QStringLiteral("Тел./"));
        QCOMPARE(d->Edit3->text(), QStringLiteral("1"));
        QCOMPARE(d->Edit4->text(), QString());
        QCOMPARE(d->TypeStr->rowCount(), 0);
    }

    void mainWindowOpensAFreshDialogEachTime()
    {
        Fixture f;
        f.context.dataFolder = f.dir.filePath("Data");
        db::prepareDataFolder(f.context.dataFolder);
        TForm1 form(f.context);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QList<QPointer<TPagesDlg>> seen;
        for (int round = 0; round < 2; ++round) {
            QTimer::singleShot(0, &form, [&] {
                QTRY_VERIFY(qobject_cast<TPagesDlg *>(QApplication::activeModalWidget()));
                auto *d = qobject_cast<TPagesDlg *>(QApplication::activeModalWidget());
                seen << d;
                QCOMPARE(d->parentWidget(), &form);
                if (round == 0) {
                    pickOperator(*d, "Киевстар");
                    d->SpeedButton1->click();
                } else {
                    // The second opening shows what the first saved.
                    QCOMPARE(d->TypeStr->rowCount(), 12);
                    d->SpeedButton2->click();
                }
            });
            telvoro::test::named<QAction>(form, "actSettings")->trigger();
            QCOMPARE(seen.size(), round + 1);
            QVERIFY(seen.last().isNull()); // destroyed on close
        }
        QCOMPARE(f.context.current.profile.operGSM, QStringLiteral("Киевстар"));
    }

    // "Пути/Формат" shows the base in use and takes a server's connection
    // string: the test says what the server holds, one with a password is
    // refused and never stored, a saved one is the program's base at once.
    void baseIsShownTestedAndSaved()
    {
        Fixture f;
        f.firstStart();
        f.context.dataFolder = QStringLiteral("/srv/telvoro/Data");
        test::PgServer server;
        QString connInfo = QStringLiteral("host=db.example dbname=calls sslmode=require");
        if (server.isRunning()) {
            QVERIFY2(server.createDatabase(QStringLiteral("dialog")), qPrintable(server.reason()));
            connInfo = server.conninfo(QStringLiteral("dialog"));
        }
        {
            auto d = f.open();
            pickOperator(*d, "Киевстар"); // a whole profile, so that the save goes through
            d->PageControl1->setCurrentWidget(d->TabSheet2);
            QCOMPARE(d->BaseLabel->text(), QStringLiteral("Сейчас: файлы таблиц в папке /srv/telvoro/Data"));
            QCOMPARE(d->EditDBConn->text(), QString());
            d->TestDBConn->click();
            QCOMPARE(d->TestResult->text(), QStringLiteral("Строка пуста: программа работает с файлами таблиц."));

            d->EditDBConn->setText(QStringLiteral("host=%1/none dbname=x").arg(f.dir.path()));
            d->TestDBConn->click();
            QTRY_VERIFY(d->TestDBConn->isEnabled());
            QVERIFY2(d->TestResult->text().startsWith(QStringLiteral("Нет соединения: Cannot connect to the database "
                                                                     "server: ")),
                     qPrintable(d->TestResult->text()));

            d->EditDBConn->setText(QStringLiteral("postgresql://anna:secret@db.example/calls"));
            test::MessageBoxAnswerer answerer;
            d->SpeedButton1->click();
            QCOMPARE(answerer.texts.size(), 1);
            QVERIFY2(answerer.texts.at(0).startsWith(QStringLiteral("The connection string holds a password")),
                     qPrintable(answerer.texts.at(0)));
            QVERIFY(d->isVisible());
            QVERIFY(!storeBytes(f).contains("secret"));
            QVERIFY(!storeBytes(f).contains("DBConn"));
            QCOMPARE(f.context.databaseConnInfo, QString());

            d->EditDBConn->setText(connInfo);
            if (server.isRunning()) {
                d->TestDBConn->click();
                QTRY_VERIFY(d->TestDBConn->isEnabled());
                QVERIFY2(d->TestResult->text().endsWith(QStringLiteral("Базы звонков в ней ещё нет: она будет "
                                                                       "создана при первом использовании.")),
                         qPrintable(d->TestResult->text()));
            }
            if (const QString shots = shotsFolder(); !shots.isEmpty())
                QVERIFY(d->grab().save(QDir(shots).filePath(QStringLiteral("TabSheet2-base.png"))));
            d->SpeedButton1->click();
            QCOMPARE(d->result(), int(QDialog::Accepted));
        }
        QCOMPARE(f.context.databaseConnInfo, connInfo);
        QCOMPARE(readDatabaseConnInfo(f.store), connInfo);

        auto d = f.open();
        QCOMPARE(d->EditDBConn->text(), connInfo);
        QVERIFY2(d->BaseLabel->text().startsWith(QStringLiteral("Сейчас: PostgreSQL: ")), qPrintable(d->BaseLabel->text()));
        QVERIFY(d->BaseLabel->text().contains(server.isRunning() ? QStringLiteral("база dialog")
                                                                 : QStringLiteral("база calls")));
    }

    // The table files' folder in "База звонков": whole when it fits; a long
    // one loses its middle, so that the start of the line and the folder's
    // own name still show. The tooltip has it whole.
    void baseFolderShowsBothEnds_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("whole");
        QTest::newRow("the fixture's folder") << QString() << true;
        QTest::newRow("long") << QStringLiteral("/home/anna.kovalenko/Документы/Телефония/Отчеты по звонкам за "
                                                "2004 год/Data")
                              << false;
    }
    void baseFolderShowsBothEnds()
    {
        QFETCH(QString, folder);
        QFETCH(bool, whole);
        Fixture f;
        if (!folder.isEmpty())
            f.context.dataFolder = folder;
        auto d = f.open();
        d->PageControl1->setCurrentWidget(d->TabSheet2);
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        const QString text = QStringLiteral("Сейчас: файлы таблиц в папке ") + f.context.dataFolder;
        QCOMPARE(d->BaseLabel->text(), text);
        QCOMPARE(d->BaseLabel->toolTip(), text);
        QVERIFY(d->BaseLabel->isVisible());
        const QString shown = d->BaseLabel->shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("Сейчас: файлы таблиц в папке /")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("/Data")), qPrintable(shown));
        QVERIFY(d->BaseLabel->fontMetrics().horizontalAdvance(shown) <= d->BaseLabel->contentsRect().width());
        QCOMPARE(shown == text, whole);
        if (const QString shots = shotsFolder(); !shots.isEmpty())
            QVERIFY(d->grab().save(QDir(shots).filePath(QStringLiteral("TabSheet2-folder-%1.png").arg(whole ? u"fixture" : u"long"))));
    }

    // A tidy fixed dialog: no close box, every caption shown whole, the
    // fields in their colour. Screenshots go to TELVORO_SCREENSHOTS when set.
    void look()
    {
        Fixture f;
        auto d = f.open();
        pickOperator(*d, "UMC (без разд.)");
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QCOMPARE(d->size(), QSize(548, 401));
        QCOMPARE(d->minimumSize(), d->maximumSize());
        QVERIFY(d->isModal());
        QVERIFY(!(d->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(d->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(d->PageControl1->tabText(0), QStringLiteral("Оператор"));
        QCOMPARE(d->PageControl1->tabText(1), QStringLiteral("Пути/Формат"));

        const QColor green(192, 220, 192);
        QCOMPARE(d->TypeStr->palette().color(QPalette::Base), green);
        QCOMPARE(d->ComboBox1->palette().color(QPalette::Base), green);
        QCOMPARE(d->ComboBox2->palette().color(QPalette::Base), green);

        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        for (QWidget *page : {d->TabSheet1, d->TabSheet2}) {
            d->PageControl1->setCurrentWidget(page);
            QLineEdit *emptyField = page == d->TabSheet1 ? d->Edit12 : d->Edit1;
            const QImage image = emptyField->grab().toImage();
            QCOMPARE(image.pixelColor(image.width() - 4, image.height() / 2), green);
            for (QWidget *w : d->findChildren<QWidget *>()) {
                if (!w->isVisible())
                    continue;
                const QRect inDialog(w->mapTo(d.get(), QPoint(0, 0)), w->size());
                if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)) {
                    QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName() + w->property("text").toString()));
                    QVERIFY2(d->rect().contains(inDialog), qPrintable(w->property("text").toString()));
                }
                if (auto *edit = qobject_cast<QLineEdit *>(w); edit && !qobject_cast<QComboBox *>(w->parentWidget())) {
                    QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) + 8 <= edit->width()
                                 || edit == d->Edit1,
                             qPrintable(edit->objectName()));
                    QVERIFY2(d->rect().contains(inDialog), qPrintable(edit->objectName()));
                }
            }
            if (!shots.isEmpty())
                QVERIFY(d->grab().save(QDir(shots).filePath(page->objectName() + ".png")));
        }
    }
};

QTEST_MAIN(TestPagesDlg)
#include "gui_tpagesdlg.moc"
