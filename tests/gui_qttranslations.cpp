#include "app/qttranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;
using namespace telvoro::app;

namespace {

QString withoutMnemonic(QString text)
{
    return text.remove(u'&');
}

} // namespace

class TestQtTranslations final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBoxButtonsAreRussian_data();
    void messageBoxButtonsAreRussian();
    void fileDialogIsRussian();
    void fileTypesAreRussian();
};

void TestQtTranslations::initTestCase()
{
    // The tests run under the C locale: the Russian texts must come all the same.
    QVERIFY(installQtTranslations(*qApp));
}

void TestQtTranslations::messageBoxButtonsAreRussian_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringLiteral("Да");
    QTest::newRow("No") << int(QMessageBox::No) << QStringLiteral("Нет");
    QTest::newRow("OK") << int(QMessageBox::Ok) << QStringLiteral("OK");
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringLiteral("Отмена");
    QTest::newRow("Close") << int(QMessageBox::Close) << QStringLiteral("Закрыть");
}

void TestQtTranslations::messageBoxButtonsAreRussian()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Telvoro"), QStringLiteral("Удалить запись?"),
                    QMessageBox::StandardButtons(button));
    box.show();
    QAbstractButton *shown = box.button(QMessageBox::StandardButton(button));
    QVERIFY(shown);
    QCOMPARE(withoutMnemonic(shown->text()), text);
}

// The file dialogs the program opens (saving a report) follow.
void TestQtTranslations::fileDialogIsRussian()
{
    QFileDialog dialog(nullptr, QStringLiteral("Сохранить отчет"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.show();
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(withoutMnemonic(buttons->button(QDialogButtonBox::Save)->text()), QStringLiteral("Сохранить"));
    QCOMPARE(withoutMnemonic(buttons->button(QDialogButtonBox::Cancel)->text()), QStringLiteral("Отмена"));
    dialog.reject();
}

// The dialog's type column names folders in Russian too (a file's type is
// the system's own description of it).
void TestQtTranslations::fileTypesAreRussian()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Отчеты")));
    const QFileIconProvider icons;
    QCOMPARE(icons.type(QFileInfo(dir.filePath(QStringLiteral("Отчеты")))), QStringLiteral("Папка"));
    // The other texts are left to Qt's own translation.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Folder"), QStringLiteral("Папка"));
}

QTEST_MAIN(TestQtTranslations)
#include "gui_qttranslations.moc"
