#include "base/regfilestore.h"
#include "base/settings.h"
#include "base/widgets/elidedlabel.h"
#include "app/widgets/mainwindow.h"
#include "db/tables.h"
#include "guisupport.h"
#include "pgserver.h"
#include "settings/presets.h"
#include "settings/widgets/closeupcombobox.h"
#include "settings/layoutpreview.h"
#include "settings/widgets/foldertreemodel.h"
#include "settings/widgets/layoutdetectiondialog.h"
#include "settings/widgets/layoutpreviewwindow.h"
#include "settings/widgets/settingsdialog.h"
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
#include <QListWidget>
#include <QPainter>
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
        loadSettings(store, options, context.current);
    }
    std::unique_ptr<SettingsDialog> open()
    {
        auto dialog = std::make_unique<SettingsDialog>(context);
        dialog->show();
        return dialog;
    }
};

QStringList lengths(const SettingsDialog &d)
{
    QStringList texts;
    for (const LogField field :
         {FieldData, FieldTime, FieldType, FieldDir, FieldNum, FieldLen, FieldPrice, FieldPriceS})
        texts << d.lengthEdit(field)->text();
    return texts;
}

QList<QCheckBox *> checks(const SettingsDialog &d)
{
    QList<QCheckBox *> boxes;
    for (const LogField field :
         {FieldData, FieldTime, FieldType, FieldDir, FieldNum, FieldLen, FieldPrice, FieldPriceS})
        boxes << d.fieldCheck(field);
    return boxes;
}

CallTypeMap rows(const SettingsDialog &d)
{
    CallTypeMap pairs;
    for (int row = 0; row < d.m_callTypes->rowCount(); ++row)
        pairs.append({d.m_callTypes->item(row, 0)->text(), d.m_callTypes->item(row, 1)->text()});
    return pairs;
}

// Opens the operator list, moves to the entry (or to none) and closes the
// list with Return, or with Escape when no entry is given.
void pickOperator(SettingsDialog &d, const QString &name)
{
    d.m_operatorChoice->showPopup();
    QAbstractItemView *view = d.m_operatorChoice->view();
    QTRY_VERIFY(view->isVisible());
    if (name.isEmpty()) {
        QTest::keyClick(view, Qt::Key_Escape);
    } else {
        view->setCurrentIndex(d.m_operatorChoice->model()->index(d.m_operatorChoice->findText(name), 0));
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

const QString kSamples = QStringLiteral(TELVORO_SOURCE_DIR "/samples/");

// The fields of an operator's layout over a log folder, as choosing the
// operator and the folder leaves them.
void showOperator(SettingsDialog &d, const QString &name, const QString &folder)
{
    SettingsEditState s = d.editState();
    s.operGSM = name;
    applyPreset(name, s);
    s.logFolder = folder;
    d.setEditState(s);
}

// The settings dialog and a window beside it, as one picture.
QImage side(QWidget &left, QWidget &right)
{
    const QImage a = left.grab().toImage();
    const QImage b = right.grab().toImage();
    QImage both(a.width() + 8 + b.width(), std::max(a.height(), b.height()), QImage::Format_RGB32);
    both.fill(QColor(90, 90, 90));
    QPainter painter(&both);
    painter.drawImage(0, 0, a);
    painter.drawImage(a.width() + 8, 0, b);
    return both;
}

// The detection's offer once it is up; null when it does not come.
LayoutDetectionDialog *waitForOffer(SettingsDialog &d)
{
    LayoutDetectionDialog *offer = nullptr;
    const auto shown = [&] {
        offer = d.findChild<LayoutDetectionDialog *>();
        return offer && offer->isVisible();
    };
    return QTest::qWaitFor(shown, 10000) ? offer : nullptr;
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Telvoro")); }

    void emptyStoreOpensEmptyAndSaveStopsAtTheDatePosition()
    {
        Fixture f;
        auto d = f.open();
        QCOMPARE(d->windowTitle(), QStringLiteral("Настройки"));
        QCOMPARE(d->m_pages->currentWidget(), d->m_operatorPage);
        QCOMPARE(d->m_logFolder->text(), QString());
        QCOMPARE(d->m_fileMask->text(), QStringLiteral("calls*.txt"));
        QCOMPARE(d->m_operatorChoice->currentIndex(), -1);
        QCOMPARE(d->m_operatorChoice->currentText(), QString());
        QVERIFY(d->m_delimitedFields->isChecked());
        QCOMPARE(d->positionEdit(FieldData)->text(), QString());
        QCOMPARE(d->m_callTypes->rowCount(), 0);
        for (QCheckBox *c : checks(*d))
            QVERIFY(!c->isChecked());

        test::MessageBoxAnswerer answerer;
        d->m_saveButton->click();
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
        d->lengthEdit(FieldData)->setText("12");
        d->m_fileMask->setText("x*");
        pickOperator(*d, "Киевстар");
        QCOMPARE(d->m_operatorChoice->currentText(), QStringLiteral("Киевстар"));
        QCOMPARE(d->m_callTypes->rowCount(), 12);
        QCOMPARE(d->m_callTypes->item(3, 1)->text(), QStringLiteral("Исходящий  GSM-GSM"));
        QCOMPARE(d->m_callTypes->item(11, 0)->text(), QStringLiteral("Роуминг"));
        QCOMPARE(lengths(*d), QStringList(8, "0"));
        QCOMPARE(d->m_fieldDelimiter->text(), QStringLiteral(";"));
        QCOMPARE(d->m_phoneLineMarker->text(), QStringLiteral("Тел./"));
        QCOMPARE(d->positionEdit(FieldData)->text(), QStringLiteral("1"));
        QCOMPARE(d->positionEdit(FieldPriceS)->text(), QStringLiteral("7"));
        QCOMPARE(d->m_phonePosition->text(), QStringLiteral("8"));
        QCOMPARE(d->m_durationFormat->text(), QStringLiteral("sssss"));
        QCOMPARE(d->m_fileMask->text(), QStringLiteral("calls*.txt"));
        for (QCheckBox *c : checks(*d))
            QVERIFY(c->isChecked());

        pickOperator(*d, "UMC (без разд.)");
        QVERIFY(d->m_fixedWidthFields->isChecked());
        QCOMPARE(d->m_fieldDelimiter->text(), QString());
        QCOMPARE(lengths(*d), (QStringList{"10", "8", "5", "19", "15", "8", "10", "10"}));
        QCOMPARE(d->m_callTypes->rowCount(), 25);
        QCOMPARE(d->m_fileMask->text(), QStringLiteral("UMC*.*"));

        pickOperator(*d, "UMC (с разд.)");
        QVERIFY(d->m_delimitedFields->isChecked());
        QCOMPARE(lengths(*d), QStringList(8, "0"));
        QCOMPARE(d->m_callTypes->rowCount(), 25);
        QCOMPARE(d->m_callTypes->item(9, 1)->text(), QStringLiteral("GINm"));

        // Picking the same operator again throws the edits away.
        d->m_callTypes->removeRow(0);
        d->positionEdit(FieldData)->setText("99");
        pickOperator(*d, "UMC (с разд.)");
        QCOMPARE(d->m_callTypes->rowCount(), 25);
        QCOMPARE(d->positionEdit(FieldData)->text(), QStringLiteral("7"));
    }

    void pickingWithTheMouseAppliesThePreset()
    {
        Fixture f;
        auto d = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        d->m_operatorChoice->showPopup();
        QAbstractItemView *view = d->m_operatorChoice->view();
        QTRY_VERIFY(view->isVisible());
        const QRect item = view->visualRect(d->m_operatorChoice->model()->index(2, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        QTRY_VERIFY(!view->isVisible());
        QTRY_COMPARE(d->m_callTypes->rowCount(), 25);
        QCOMPARE(d->m_operatorChoice->currentText(), QStringLiteral("UMC (без разд.)"));
        QCOMPARE(d->lengthEdit(FieldData)->text(), QStringLiteral("10"));
    }

    void changingTheOperatorWithoutTheListAppliesNothing()
    {
        Fixture f;
        auto d = f.open();
        d->m_fieldDelimiter->setText("#");
        d->lengthEdit(FieldData)->setText("3");
        d->m_operatorChoice->setFocus();
        QTest::keyClick(d->m_operatorChoice, Qt::Key_Down);
        QTest::keyClick(d->m_operatorChoice, Qt::Key_Down);
        QCoreApplication::processEvents();
        QCOMPARE(d->m_operatorChoice->currentText(), QStringLiteral("UMC (с разд.)"));
        QCOMPARE(d->m_fieldDelimiter->text(), QStringLiteral("#"));
        QCOMPARE(d->lengthEdit(FieldData)->text(), QStringLiteral("3"));
        QCOMPARE(d->m_callTypes->rowCount(), 0);
    }

    void closingTheListWithNothingChosenOnlyClearsListAndLengths()
    {
        Fixture f;
        auto d = f.open();
        d->m_fieldDelimiter->setText("#");
        d->positionEdit(FieldData)->setText("4");
        d->lengthEdit(FieldData)->setText("3");
        d->m_newCallTypeText->setText("X");
        d->m_addCallTypeButton->click();
        QCOMPARE(d->m_callTypes->rowCount(), 1);
        pickOperator(*d, QString());
        QCOMPARE(d->m_operatorChoice->currentIndex(), -1);
        QCOMPARE(d->m_callTypes->rowCount(), 0);
        QCOMPARE(lengths(*d), QStringList(8, "0"));
        QCOMPARE(d->m_fieldDelimiter->text(), QStringLiteral("#"));
        QCOMPARE(d->positionEdit(FieldData)->text(), QStringLiteral("4"));
        QVERIFY(!d->fieldCheck(FieldData)->isChecked());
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
            d->m_callTypes->selectRow(1);
            d->m_removeCallTypeAction->trigger(); // "Удалить"
            d->m_newCallType->setCurrentIndex(7); // "SMS-ка"
            d->m_newCallTypeText->setText(QString(150, u'Ж'));
            d->m_addCallTypeButton->click(); // "+"
            d->positionEdit(FieldPrice)->setText("-1");
            d->fieldCheck(FieldType)->setChecked(false);
            d->m_pages->setCurrentWidget(d->m_pathsPage);
            d->m_umcMaskButton->click(); // "UMC"
            saved = rows(*d);
            test::MessageBoxAnswerer answerer;
            d->m_saveButton->click();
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
        QCOMPARE(d->m_operatorChoice->currentText(), QStringLiteral("Киевстар"));
        QCOMPARE(d->positionEdit(FieldPrice)->text(), QStringLiteral("-1"));
        QCOMPARE(d->m_fileMask->text(), QStringLiteral("UMC*.*"));
        QCOMPARE(d->m_phoneLineMarker->text(), QStringLiteral("Тел./"));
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
            d->m_saveButton->click();
        }
        const QByteArray before = storeBytes(f);
        const CurrentSettings current = f.context.current;

        auto d = f.open();
        pickOperator(*d, "Киевстар");
        d->positionEdit(FieldData)->setText("5");
        d->m_kyivstarMaskButton->click();
        d->m_callTypes->selectRow(0);
        d->m_removeCallTypeAction->trigger();
        d->m_cancelButton->click(); // "Отменить"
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
        QCOMPARE(d->m_newCallType->currentIndex(), -1);
        QStringList offered;
        for (int i = 0; i < d->m_newCallType->count(); ++i)
            offered << d->m_newCallType->itemText(i);
        QCOMPARE(offered, callTypeChoices());
        QCOMPARE(d->m_callTypes->horizontalHeaderItem(0)->text(), QStringLiteral("Тип звонка"));
        QCOMPARE(d->m_callTypes->horizontalHeaderItem(1)->text(), QStringLiteral("Описание в логе"));

        // "+" checks nothing and always appends; the type choice stays.
        d->m_newCallTypeText->setText("GOUKR");
        d->m_addCallTypeButton->click();
        d->m_newCallType->setCurrentIndex(6);
        d->m_newCallTypeText->setText("CAF");
        d->m_addCallTypeButton->click();
        d->m_addCallTypeButton->click();
        QCOMPARE(rows(*d), (CallTypeMap{{"", "GOUKR"}, {"Роуминг", "CAF"}, {"Роуминг", ""}}));
        QCOMPARE(d->m_newCallTypeText->text(), QString());
        QCOMPARE(d->m_newCallType->currentText(), QStringLiteral("Роуминг"));

        // The context menu holds "Удалить"; with no row selected it does nothing.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    d->m_callTypes->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(d->m_callTypes->viewport(), &menuEvent);
        QTRY_VERIFY(d->m_callTypeMenu->isVisible());
        QCOMPARE(d->m_callTypeMenu->actions().size(), 1);
        QCOMPARE(d->m_removeCallTypeAction->text(), QStringLiteral("Удалить"));
        d->m_callTypeMenu->hide();
        d->m_callTypes->clearSelection();
        d->m_removeCallTypeAction->trigger();
        QCOMPARE(d->m_callTypes->rowCount(), 3);
        d->m_callTypes->selectRow(1);
        d->m_removeCallTypeAction->trigger();
        QCOMPARE(rows(*d), (CallTypeMap{{"", "GOUKR"}, {"Роуминг", ""}}));
        QCOMPARE(d->m_callTypes->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(d->m_callTypes->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // The type column is 100 pixels and the log texts take the rest; a text
    // too long for its column wraps within its row, shows whole and is
    // whole in its tool tip.
    void callTypeTextsKeepTheirEnds()
    {
        Fixture f;
        auto d = f.open();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        pickOperator(*d, "Киевстар");
        QTableWidget *list = d->m_callTypes;
        QTRY_VERIFY(test::rowsLaidOut(*list));
        QHeaderView *header = list->horizontalHeader();
        QCOMPARE(header->sectionSize(0), 100);
        QCOMPARE(header->sectionSize(0) + header->sectionSize(1), list->viewport()->width());

        const QStringList alike = {QStringLiteral("Исходящий междугородный"),
                                   QStringLiteral("Исходящий международный")};
        list->setCurrentItem(nullptr);
        list->clearSelection();
        QList<QImage> cells;
        for (const QString &text : alike) {
            const QList<QTableWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            QTableWidgetItem *item = found.first();
            QCOMPARE(item->toolTip(), text);
            QCOMPARE(list->item(item->row(), 0)->toolTip(), list->item(item->row(), 0)->text());
            QVERIFY(list->fontMetrics().horizontalAdvance(text) > header->sectionSize(1)); // too long for one line
            list->scrollToItem(item);
            cells << list->viewport()->grab(list->visualItemRect(item)).toImage();
        }
        // Every text of the list shows whole in its cell, on as many lines
        // as it needs.
        for (int row = 0; row < list->rowCount(); ++row) {
            for (int column = 0; column < 2; ++column) {
                const QTableWidgetItem *cell = list->item(row, column);
                const QRect shown = list->visualItemRect(cell).adjusted(4, 0, -4, 0);
                const QRect needed =
                    list->fontMetrics().boundingRect(QRect(0, 0, shown.width(), 1000), Qt::TextWordWrap, cell->text());
                QVERIFY2(needed.width() <= shown.width() && needed.height() <= shown.height(),
                         qPrintable(cell->text()));
            }
        }
        // Cut at the end both would read "Исходящий ме…"; wrapped they share
        // their start and differ at the end.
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
        d->m_pages->setCurrentWidget(d->m_pathsPage);
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QVERIFY(d->m_logFolder->isReadOnly());

        QTreeView *tree = d->m_folderTree;
        auto *model = qobject_cast<FolderTreeModel *>(tree->model());
        QVERIFY(model);
        const QModelIndex index = model->indexForPath(logs);
        QVERIFY(index.isValid());
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree->expand(up);
        tree->scrollTo(index);
        QTRY_VERIFY(tree->visualRect(index).isValid());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        QTRY_COMPARE(d->m_logFolder->text(), QDir::toNativeSeparators(logs));

        // With nothing selected the folder becomes empty: a double click
        // below the places, with every place closed.
        tree->collapseAll();
        tree->clearSelection();
        const QPointF below(4, tree->visualRect(model->index(model->rowCount() - 1, 0)).bottom() + 6);
        QVERIFY(!tree->indexAt(below.toPoint()).isValid());
        QMouseEvent dbl(QEvent::MouseButtonDblClick, below, tree->viewport()->mapToGlobal(below), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        tree->selectionModel()->clear();
        QApplication::sendEvent(tree->viewport(), &dbl);
        QTRY_COMPARE(d->m_logFolder->text(), QString());

        d->m_umcMaskButton->click();
        QCOMPARE(d->m_fileMask->text(), QStringLiteral("UMC*.*"));
        d->m_kyivstarMaskButton->click();
        QCOMPARE(d->m_fileMask->text(), QStringLiteral("calls*.txt"));
    }

    // The tree starts at the home folder, above the other places, and opens
    // at the stored log folder with it chosen; hidden folders and files are
    // not shown.
    void folderTreeOpensAtTheLogFolder_data()
    {
        QTest::addColumn<QString>("stored"); // under the home folder
        QTest::addColumn<QString>("chosen");
        QTest::newRow("stored folder") << "logs/2004"
                                       << "logs/2004";
        QTest::newRow("no folder") << ""
                                   << "";
        QTest::newRow("folder gone") << "logs/2003"
                                     << "";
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
        d->m_pages->setCurrentWidget(d->m_pathsPage);
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QTreeView *tree = d->m_folderTree;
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
        d->m_logFolder->clear();
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(selected.first()).center());
        QTRY_COMPARE(d->m_logFolder->text(), QDir::toNativeSeparators(folder));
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
        QCOMPARE(d->m_operatorChoice->currentIndex(), -1);
        QCOMPARE(d->m_fieldDelimiter->text(), QStringLiteral("!"));
        QCOMPARE(d->m_callTypes->rowCount(), 12);
        d->m_saveButton->click();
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
        QTRY_COMPARE(answerer.texts, QStringList{f.store.path() + ": Invalid data type for 'zTime'."});
        QVERIFY(d->isVisible());
        QCOMPARE(d->m_phoneLineMarker->text(), QStringLiteral("Тел./"));
        QCOMPARE(d->positionEdit(FieldData)->text(), QStringLiteral("1"));
        QCOMPARE(d->positionEdit(FieldTime)->text(), QString());
        QCOMPARE(d->m_callTypes->rowCount(), 0);
    }

    void mainWindowOpensAFreshDialogEachTime()
    {
        Fixture f;
        f.context.dataFolder = f.dir.filePath("Data");
        db::prepareDataFolder(f.context.dataFolder);
        MainWindow form(f.context);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QList<QPointer<SettingsDialog>> seen;
        for (int round = 0; round < 2; ++round) {
            QTimer::singleShot(0, &form, [&] {
                QTRY_VERIFY(qobject_cast<SettingsDialog *>(QApplication::activeModalWidget()));
                auto *d = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
                seen << d;
                QCOMPARE(d->parentWidget(), &form);
                if (round == 0) {
                    pickOperator(*d, "Киевстар");
                    d->m_saveButton->click();
                } else {
                    // The second opening shows what the first saved.
                    QCOMPARE(d->m_callTypes->rowCount(), 12);
                    d->m_cancelButton->click();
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
            d->m_pages->setCurrentWidget(d->m_pathsPage);
            QCOMPARE(d->m_baseInUse->text(), QStringLiteral("Сейчас: файлы таблиц в папке /srv/telvoro/Data"));
            QCOMPARE(d->m_connInfo->text(), QString());
            d->m_testConnectionButton->click();
            QCOMPARE(d->m_testResult->text(), QStringLiteral("Строка пуста: программа работает с файлами таблиц."));

            d->m_connInfo->setText(QStringLiteral("host=%1/none dbname=x").arg(f.dir.path()));
            d->m_testConnectionButton->click();
            QTRY_VERIFY(d->m_testConnectionButton->isEnabled());
            QVERIFY2(d->m_testResult->text().startsWith(
                         QStringLiteral("Нет соединения: Не удалось подключиться к серверу базы данных: ")),
                     qPrintable(d->m_testResult->text()));

            d->m_connInfo->setText(QStringLiteral("postgresql://anna:secret@db.example/calls"));
            test::MessageBoxAnswerer answerer;
            d->m_saveButton->click();
            QCOMPARE(answerer.texts.size(), 1);
            QVERIFY2(answerer.texts.at(0).startsWith(QStringLiteral("Строка подключения содержит пароль")),
                     qPrintable(answerer.texts.at(0)));
            QVERIFY(d->isVisible());
            QVERIFY(!storeBytes(f).contains("secret"));
            QVERIFY(!storeBytes(f).contains("DBConn"));
            QCOMPARE(f.context.databaseConnInfo, QString());

            d->m_connInfo->setText(connInfo);
            if (server.isRunning()) {
                d->m_testConnectionButton->click();
                QTRY_VERIFY(d->m_testConnectionButton->isEnabled());
                QVERIFY2(d->m_testResult->text().endsWith(QStringLiteral("Базы звонков в ней ещё нет: она будет "
                                                                         "создана при первом использовании.")),
                         qPrintable(d->m_testResult->text()));
            }
            if (const QString shots = shotsFolder(); !shots.isEmpty())
                QVERIFY(d->grab().save(QDir(shots).filePath(QStringLiteral("TabSheet2-base.png"))));
            d->m_saveButton->click();
            QCOMPARE(d->result(), int(QDialog::Accepted));
        }
        QCOMPARE(f.context.databaseConnInfo, connInfo);
        QCOMPARE(readDatabaseConnInfo(f.store), connInfo);

        auto d = f.open();
        QCOMPARE(d->m_connInfo->text(), connInfo);
        QVERIFY2(d->m_baseInUse->text().startsWith(QStringLiteral("Сейчас: PostgreSQL: ")),
                 qPrintable(d->m_baseInUse->text()));
        QVERIFY(d->m_baseInUse->text().contains(server.isRunning() ? QStringLiteral("база dialog")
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
        d->m_pages->setCurrentWidget(d->m_pathsPage);
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        const QString text = QStringLiteral("Сейчас: файлы таблиц в папке ") + f.context.dataFolder;
        QCOMPARE(d->m_baseInUse->text(), text);
        QCOMPARE(d->m_baseInUse->toolTip(), text);
        QVERIFY(d->m_baseInUse->isVisible());
        const QString shown = d->m_baseInUse->shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("Сейчас: файлы таблиц в папке /")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("/Data")), qPrintable(shown));
        QVERIFY(d->m_baseInUse->fontMetrics().horizontalAdvance(shown) <= d->m_baseInUse->contentsRect().width());
        QCOMPARE(shown == text, whole);
        if (const QString shots = shotsFolder(); !shots.isEmpty())
            QVERIFY(d->grab().save(
                QDir(shots).filePath(QStringLiteral("TabSheet2-folder-%1.png").arg(whole ? u"fixture" : u"long"))));
    }

    // "Пример": the first log file of the folder under the fields' layout,
    // unsaved, following the fields as they change.
    void previewFollowsTheFields()
    {
        Fixture f;
        f.firstStart();
        auto d = f.open();
        const QByteArray stored = storeBytes(f);
        showOperator(*d, "Киевстар", kSamples + "kyivstar");
        d->m_previewButton->click();
        auto *preview = d->findChild<LayoutPreviewWindow *>();
        QVERIFY(preview && preview->isVisible());
        QVERIFY(!preview->isModal());
        QCOMPARE(d->sampleFile(), kSamples + "kyivstar/calls_2004_03.txt");
        QAbstractItemModel *shown = preview->m_table->model();
        QTRY_COMPARE(shown->rowCount(), 22);
        QCOMPARE(preview->m_summary->text(), "Строк: 22. Звонков: 10, не сохраняются: 0, не читаются: 0, абонентов: 2");
        QCOMPARE(preview->m_fileName->text(), kSamples + "kyivstar/calls_2004_03.txt");
        QCOMPARE(shown->index(5, PreviewNumber).data().toString(), "0672345678");

        // Dates read year first: no line reads, and the cells that do not
        // are marked, with the reason.
        d->m_dateFormat->setText("yyyy.mm.dd");
        QTRY_VERIFY2(preview->m_summary->text().contains("Звонков: 0"), qPrintable(preview->m_summary->text()));
        const QModelIndex date = shown->index(5, PreviewDate);
        QCOMPARE(date.data(Qt::ToolTipRole).toString(), "дата не читается по формату");
        QCOMPARE(date.data(Qt::BackgroundRole).value<QColor>(), QColor(255, 190, 190));
        QCOMPARE(shown->index(5, PreviewTime).data(Qt::BackgroundRole), QVariant());
        QCOMPARE(shown->index(0, PreviewDate).data(Qt::BackgroundRole), QVariant());
        // A number that does not convert says so instead of rows.
        d->positionEdit(FieldNum)->setText("x");
        QTRY_COMPARE(preview->m_summary->text(), "Формат не читается: 'x' is not a valid integer value");
        QCOMPARE(shown->rowCount(), 0);
        d->positionEdit(FieldNum)->setText("4");
        d->m_dateFormat->setText("dd.mm.yyyy");
        QTRY_VERIFY(preview->m_summary->text().contains("Звонков: 10"));

        // Another file is read as it is chosen.
        d->setSampleFile(kSamples + "umc-fixed/UMC_2004_03.txt");
        QTRY_VERIFY2(preview->m_summary->text().contains("Строк: 10."), qPrintable(preview->m_summary->text()));
        d->setSampleFile(kSamples + "kyivstar/calls_2004_03.txt");
        QTRY_VERIFY(preview->m_summary->text().contains("Звонков: 10"));

        // At its first size the columns of the fields are in sight.
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QHeaderView *header = preview->m_table->horizontalHeader();
        const int fieldsEnd =
            header->sectionViewportPosition(PreviewReferencePrice) + header->sectionSize(PreviewReferencePrice);
        const int viewWidth = preview->m_table->viewport()->width();
        if (const QString shots = shotsFolder(); !shots.isEmpty()) {
            QVERIFY(side(*d, *preview).save(QDir(shots).filePath("preview-default.png")));
            preview->resize(1100, 560);
            QCoreApplication::processEvents();
            QVERIFY(side(*d, *preview).save(QDir(shots).filePath("preview-larger.png")));
            d->setSampleFile(kSamples + "umc-delimited/UMC_2004_03.txt");
            QTRY_VERIFY(preview->m_summary->text().contains("не читаются: 7"));
            QVERIFY(side(*d, *preview).save(QDir(shots).filePath("preview-faults.png")));
        }
        QVERIFY2(fieldsEnd <= viewWidth, qPrintable(u"%1 > %2"_qs.arg(fieldsEnd).arg(viewWidth)));
        QCOMPARE(storeBytes(f), stored);
    }

    // "Определить": the best layout is offered with its score, and only
    // "Применить" puts it into the fields; nothing is stored.
    void detectionAppliesOnlyWhatIsAccepted()
    {
        Fixture f;
        f.firstStart();
        auto d = f.open();
        const QByteArray stored = storeBytes(f);
        const SettingsEditState before = d->editState();
        const QString file = kSamples + "umc-fixed/UMC_2004_03.txt";

        d->detectLayoutOf(file);
        QPointer<LayoutDetectionDialog> offer = waitForOffer(*d);
        QVERIFY(offer);
        QCOMPARE(offer->m_ranking->count(), 3);
        QCOMPARE(offer->m_ranking->item(0)->text(), "UMC (без разд.): 6 из 6 строк");
        QCOMPARE(offer->m_ranking->currentRow(), 0);
        QVERIFY(offer->m_applyButton->isEnabled());
        // A layout that reads nothing cannot be applied.
        offer->m_ranking->setCurrentRow(1);
        QVERIFY(!offer->m_applyButton->isEnabled());
        offer->m_ranking->setCurrentRow(0);
        QCOMPARE(d->editState(), before);
        if (const QString shots = shotsFolder(); !shots.isEmpty())
            QVERIFY(side(*d, *offer).save(QDir(shots).filePath("detection.png")));
        offer->m_cancelButton->click();
        QTRY_VERIFY(!offer);
        QCOMPARE(d->editState(), before);

        d->detectLayoutOf(file);
        offer = waitForOffer(*d);
        QVERIFY(offer);
        offer->m_applyButton->click();
        QCOMPARE(d->m_operatorChoice->currentText(), "UMC (без разд.)");
        QVERIFY(d->m_fixedWidthFields->isChecked());
        QCOMPARE(d->positionEdit(FieldData)->text(), "59");
        QCOMPARE(d->m_callTypes->rowCount(), findPreset("UMC (без разд.)")->pairs.size());
        QCOMPARE(storeBytes(f), stored);

        // A file no layout reads is said so, and nothing can be applied.
        QTemporaryDir dir;
        test::writeFile(dir.filePath("prose.txt"), "Lorem ipsum\r\n");
        QTRY_VERIFY(!offer);
        d->detectLayoutOf(dir.filePath("prose.txt"));
        offer = waitForOffer(*d);
        QVERIFY(offer);
        QVERIFY(!offer->m_applyButton->isEnabled());
        QVERIFY2(offer->m_verdict->text().startsWith("Ни один формат не читает"), qPrintable(offer->m_verdict->text()));
        if (const QString shots = shotsFolder(); !shots.isEmpty())
            QVERIFY(offer->grab().save(QDir(shots).filePath("detection-none.png")));
        offer->m_cancelButton->click();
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
        QCOMPARE(d->m_pages->tabText(0), QStringLiteral("Оператор"));
        QCOMPARE(d->m_pages->tabText(1), QStringLiteral("Пути/Формат"));

        const QColor green(192, 220, 192);
        QCOMPARE(d->m_callTypes->palette().color(QPalette::Base), green);
        QCOMPARE(d->m_operatorChoice->palette().color(QPalette::Base), green);
        QCOMPARE(d->m_newCallType->palette().color(QPalette::Base), green);

        const QString shots = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        for (QWidget *page : {d->m_operatorPage, d->m_pathsPage}) {
            d->m_pages->setCurrentWidget(page);
            QLineEdit *emptyField = page == d->m_operatorPage ? d->m_newCallTypeText : d->m_logFolder;
            const QImage image = emptyField->grab().toImage();
            QCOMPARE(image.pixelColor(image.width() - 4, image.height() / 2), green);
            for (QWidget *w : d->findChildren<QWidget *>()) {
                if (!w->isVisible())
                    continue;
                const QRect inDialog(w->mapTo(d.get(), QPoint(0, 0)), w->size());
                if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)) {
                    QVERIFY2(w->width() >= w->sizeHint().width(),
                             qPrintable(w->objectName() + w->property("text").toString()));
                    QVERIFY2(d->rect().contains(inDialog), qPrintable(w->property("text").toString()));
                }
                if (auto *edit = qobject_cast<QLineEdit *>(w); edit && !qobject_cast<QComboBox *>(w->parentWidget())) {
                    QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) + 8 <= edit->width() ||
                                 edit == d->m_logFolder,
                             qPrintable(edit->objectName()));
                    QVERIFY2(d->rect().contains(inDialog), qPrintable(edit->objectName()));
                }
            }
            if (!shots.isEmpty())
                QVERIFY(d->grab().save(QDir(shots).filePath(page->objectName() + ".png")));
        }
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "gui_settingsdialog.moc"
