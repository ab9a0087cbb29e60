/*
 * Checks when LivenessBudget::step() answers true: only on every n-th step, when it looks at the
 * clock, and only once the interval in milliseconds has passed since the last true answer or
 * restart().
 */
#include "base/livenessbudget.h"

#include <QTest>

using namespace telvoro;

class TestLivenessBudget : public QObject
{
    Q_OBJECT

private slots:
    void looksAtTheClockEveryFewSteps()
    {
        // With no interval every look is due, and only the looks.
        LivenessBudget budget(0, 4);
        QList<int> due;
        for (int i = 1; i <= 12; ++i) {
            if (budget.step())
                due << i;
        }
        QCOMPARE(due, QList<int>({4, 8, 12}));
    }

    void waitsOutTheInterval()
    {
        // An hour is far longer than the loop takes, so the real clock cannot make a step due.
        LivenessBudget budget(60 * 60 * 1000, 1);
        QVERIFY(budget.step()); // the first look
        for (int i = 0; i < 100; ++i)
            QVERIFY(!budget.step());

        ManualClock clock;
        LivenessBudget shortOne(20, 1, clock);
        QVERIFY(shortOne.step());
        QVERIFY(!shortOne.step());
        clock.advance(19);
        QVERIFY(!shortOne.step()); // a millisecond short
        clock.advance(1);
        QVERIFY(shortOne.step());
        QVERIFY(!shortOne.step());
        // Twice the interval, so without restart() the next step would be due.
        clock.advance(40);
        shortOne.restart(); // the interval begins again here
        QVERIFY(!shortOne.step());
        clock.advance(20);
        QVERIFY(shortOne.step());
    }
};

QTEST_APPLESS_MAIN(TestLivenessBudget)
#include "test_livenessbudget.moc"
