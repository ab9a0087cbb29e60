/*
 * Checks what the user sees when a slot or timer callback throws: a critical message box with the
 * error's text, after which the event loop and the window carry on. The failures are raised inside
 * functors that Qt calls, so they travel through the application object. A MessageBoxAnswerer made
 * beforehand collects the boxes' texts, titles and icons for the comparisons.
 */
#include "base/settingsstore.h"
#include "app/widgets/application.h"
#include "db/sqlite.h"
#include "guisupport.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <stdexcept>

using namespace telvoro;

// The test table stores its cells by meta type, so the functor type is declared before addColumn
// and QFETCH use it.
Q_DECLARE_METATYPE(std::function<void()>)

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Telvoro")); }

    void failureInAHandlerIsShown_data()
    {
        // Each row pairs a throwing functor with the text expected in the box. A message without
        // an end mark gains a full stop, so "vector::at" becomes "vector::at."; one that already
        // ends its sentence stays as it is.
        QTest::addColumn<std::function<void()>>("fail");
        QTest::addColumn<QString>("shown");
        QTest::newRow("settings") << std::function<void()>([] { throw SettingsError("Failed to get data for 'DB'"); })
                                  << "Failed to get data for 'DB'.";
        QTest::newRow("tables, with its full stop")
            << std::function<void()>([] { throw db::DbError("/d/Calls.db: нет такой таблицы."); })
            << "/d/Calls.db: нет такой таблицы.";
        // A server's own words that end a sentence their way take no stop.
        QTest::newRow("server's question")
            << std::function<void()>([] {
                   throw db::DbError("Не удалось подключиться к серверу базы данных: Is the server running locally "
                                     "and accepting connections on that socket?");
               })
            << "Не удалось подключиться к серверу базы данных: Is the server running locally and accepting "
               "connections on that socket?";
        QTest::newRow("exclamation") << std::function<void()>([] { throw db::DbError("Сервер остановлен!"); })
                                     << "Сервер остановлен!";
        QTest::newRow("ellipsis") << std::function<void()>([] { throw db::DbError("Сервер не ответил…"); })
                                  << "Сервер не ответил…";
        QTest::newRow("standard") << std::function<void()>([] { throw std::runtime_error("vector::at"); })
                                  << "vector::at.";
        // An int is no std::exception and carries no text, so a fixed sentence is shown.
        QTest::newRow("anything else") << std::function<void()>([] { throw 42; }) << "Неизвестная ошибка.";
    }

    // A slot run from the event loop throws: the box comes up and the loop
    // goes on with the next event.
    void failureInAHandlerIsShown()
    {
        QFETCH(std::function<void()>, fail);
        QFETCH(QString, shown);
        test::MessageBoxAnswerer answerer;
        bool later = false;
        // Both timers wait for the event loop that QTRY_VERIFY runs. The throwing one is due
        // first, so later turns true only if the loop survives it.
        QTimer::singleShot(0, this, fail);
        QTimer::singleShot(10, this, [&] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(answerer.texts, QStringList{shown});
        QCOMPARE(answerer.titles, QStringList{"Telvoro"});
        QCOMPARE(answerer.icons, QList<QMessageBox::Icon>{QMessageBox::Critical});
    }

    // A button whose slot fails: each click shows the box, the window stays
    // and takes the next click.
    void clickedSlotFailsAndTheWindowGoesOn()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *button = new QPushButton(QStringLiteral("Сохранить"), &window);
        layout->addWidget(button);
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&] {
            ++clicks;
            throw SettingsError(QStringLiteral("Failed to set data for 'DP'"));
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        test::MessageBoxAnswerer answerer;
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(answerer.texts, QStringList{"Failed to set data for 'DP'."});
        // The second click proves that the first failure left the connection working: clicks
        // reaches 2 and another box is recorded.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(answerer.texts.size(), 2);
        QVERIFY(window.isVisible());
    }
};

// The program's own application object, so that a failure escaping a
// handler takes the way it takes in the program.
int main(int argc, char *argv[])
{
    // QTEST_MAIN would build a plain QApplication, so main is written out, with the 96 dpi
    // attribute that the macro would set.
    telvoro::app::Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "gui_application.moc"
