/*
 * Tests the worker pool and the background task with real threads, forcing the order of events
 * instead of sleeping and hoping. Latches and condition variables hold a job back until the other
 * side has done its part, mostly with a ten-second limit. Failures cross threads as exceptions,
 * which caught() turns into a text that a test can compare. The task tests also need the owner's
 * event loop, since progress, timers and outcomes reach the owner through it.
 */
#include "base/backgroundtask.h"
#include "base/error.h"
#include "base/workerpool.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace telvoro;

namespace {

// What a thread waits for the test to let happen. A wait that is never let
// go ends after a while with false, so that a fault fails the test rather
// than hanging it.
class Latch
{
public:
    // Once open, a latch stays open, so a thread that comes to wait later passes at once.
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    bool waitOpen()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers both a wake without cause and an open() that came before the wait.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

enum class Thrown { Runtime, Program, NoClass };

// Since it is marked as not returning, a lambda with a result type can consist of this call alone,
// as in runThenHandsOverTheOutcome().
[[noreturn]] void throwOne(Thrown kind)
{
    switch (kind) {
    case Thrown::Runtime:
        throw std::runtime_error("disk gone");
    case Thrown::Program:
        throw Error(QStringLiteral("Таблица занята"));
    case Thrown::NoClass:
        throw 42;
    }
    // Reached just for a value outside the enum; without it the function could return, which its
    // attribute forbids.
    throw 0;
}

// What a catch on the waiting side makes of what was thrown.
QString caught(const std::function<void()> &wait)
{
    // Gives "nothing" when wait returns normally. An exception of a kind not listed passes on to
    // the caller and fails the test there.
    try {
        wait();
    } catch (const Error &e) {
        return QStringLiteral("Error: ") + e.message();
    } catch (const std::runtime_error &e) {
        return QStringLiteral("runtime_error: ") + QString::fromUtf8(e.what());
    } catch (int n) {
        return QStringLiteral("int: %1").arg(n);
    }
    return QStringLiteral("nothing");
}

} // namespace

// Lets the test data table carry the enum in a column. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Thrown)

class TestBackgroundWork : public QObject
{
    Q_OBJECT

private slots:
    void poolRunsEveryJobOnce_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("jobs");
        QTest::newRow("one thread") << 1 << 50;
        QTest::newRow("fewer jobs than threads") << 8 << 3;
        QTest::newRow("many jobs") << 4 << 2000;
        // With no jobs posted, finish() must still return, and the set of threads stays empty.
        QTest::newRow("no jobs") << 3 << 0;
    }
    void poolRunsEveryJobOnce()
    {
        QFETCH(int, threads);
        QFETCH(int, jobs);
        // The counters start at zero, and the vector gets its full size at once because atomics
        // cannot be moved.
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(jobs));
        std::mutex mutex;
        std::set<std::thread::id> seen;
        WorkerPool pool(threads);
        QCOMPARE(pool.threadCount(), threads);
        pool.postEach(std::size_t(jobs), [&](std::size_t i) {
            ++runs[i];
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        });
        pool.finish();
        for (int i = 0; i < jobs; ++i)
            QCOMPARE(runs[std::size_t(i)].load(), 1);
        // At most, not exactly: one quick thread may take several jobs while another gets none.
        QVERIFY(int(seen.size()) <= threads);
        QVERIFY(!seen.contains(std::this_thread::get_id()));
        QVERIFY(!pool.failed());

        // The pool takes more work after a wait.
        std::atomic<int> more{0};
        pool.post([&] { ++more; });
        pool.finish();
        QCOMPARE(more.load(), 1);
    }

    // The first job in the order posted wins, whichever threw first; the
    // others run all the same.
    void poolThrowsTheFirstJobsFailure()
    {
        Latch laterThrew;
        std::atomic<int> ran{0};
        // One thread for each job, so job 3 can block without keeping job 7 from a thread.
        WorkerPool pool(10);
        pool.postEach(10, [&](std::size_t i) {
            ++ran;
            if (i == 3) {
                // If job 7 never opens the latch, the text thrown here differs from the expected
                // one and the comparison below fails.
                if (!laterThrew.waitOpen())
                    throw std::runtime_error("job 7 never threw");
                throw std::runtime_error("job 3");
            }
            if (i == 7) {
                // Opened just before the throw, as nothing after the throw would run.
                laterThrew.open();
                throw std::runtime_error("job 7");
            }
        });
        QCOMPARE(caught([&] { pool.finish(); }), QStringLiteral("runtime_error: job 3"));
        QVERIFY(pool.failed());
        // The count is ten although two jobs threw: a failure does not drop the rest.
        QCOMPARE(ran.load(), 10);
    }

    // A stop drops the jobs not begun; those running see it and end; what
    // is posted after it never runs.
    void poolStopsOnRequest()
    {
        std::mutex mutex;
        std::condition_variable changed;
        int wakes = 0;
        // The pool calls this to wake jobs that sleep on the test's own condition. Taking the
        // mutex first means a job cannot check stopRequested() and fall asleep between the stop
        // and the notification.
        WorkerPool pool(2, [&] {
            {
                std::lock_guard lock(mutex);
                ++wakes;
            }
            changed.notify_all();
        });
        std::atomic<int> started{0};
        std::atomic<int> ended{0};
        std::atomic<int> dropped{0};
        // These two jobs occupy both threads until the stop, so the fifty posted next stay in the
        // queue.
        for (int i = 0; i < 2; ++i) {
            pool.post([&] {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                changed.wait(lock, [&] { return pool.stopRequested(); });
                ++ended;
            });
        }
        pool.postEach(50, [&](std::size_t) { ++dropped; });
        {
            std::unique_lock lock(mutex);
            // The stop must come after both jobs have begun; one still queued would be dropped,
            // and ended would not reach 2.
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.load() == 2; }));
        }
        QVERIFY(!pool.stopRequested());
        pool.requestStop();
        pool.waitForDone();
        QCOMPARE(ended.load(), 2);
        // One stop gives one wake, and the job posted below is dropped as well.
        QCOMPARE(wakes, 1);
        pool.post([&] { ++dropped; });
        pool.waitForDone();
        QCOMPARE(dropped.load(), 0);
        QVERIFY(!pool.failed());
    }

    // A job waiting on its owner's condition hears of another job's failure
    // through the owner, and the owner's waiter gets the failure.
    void poolWakesTheOwnerOnFailure()
    {
        std::mutex mutex;
        std::condition_variable changed;
        // Two threads, so that the second job can run and fail while the first one sleeps.
        WorkerPool pool(2, [&] {
            {
                // The empty locked block has a purpose: once the mutex has been had, the waiting
                // job either has not yet looked at failed() or is already asleep, so the
                // notification is not lost.
                std::lock_guard lock(mutex);
            }
            changed.notify_all();
        });
        std::atomic<bool> heard{false};
        pool.post([&] {
            std::unique_lock lock(mutex);
            heard = changed.wait_for(lock, std::chrono::seconds(10), [&] { return pool.failed(); });
        });
        pool.post([] { throw Error(QStringLiteral("parser gone")); });
        QCOMPARE(caught([&] { pool.finish(); }), QStringLiteral("Error: parser gone"));
        QVERIFY(heard.load());
    }

    void taskCarriesAnyException_data()
    {
        QTest::addColumn<Thrown>("thrown");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("expected");
        // The expected text names the type as well as the message, so an exception that arrived as
        // another type would fail its row.
        QTest::newRow("runtime_error, wait") << Thrown::Runtime << false << "runtime_error: disk gone";
        QTest::newRow("runtime_error, live wait") << Thrown::Runtime << true << "runtime_error: disk gone";
        QTest::newRow("program's error") << Thrown::Program << true << "Error: Таблица занята";
        QTest::newRow("not an exception class") << Thrown::NoClass << true << "int: 42";
    }
    void taskCarriesAnyException()
    {
        QFETCH(Thrown, thrown);
        QFETCH(bool, live);
        QFETCH(QString, expected);
        std::thread::id workThread;
        // The work writes workThread on its own thread; the test reads it after the wait has
        // ended.
        BackgroundTask task([&](TaskControl &) {
            workThread = std::this_thread::get_id();
            throwOne(thrown);
        });
        task.start();
        QCOMPARE(caught([&] { live ? task.waitLive() : task.wait(); }), expected);
        QVERIFY(task.isDone());
        // The failure can still be asked for after the wait has thrown it.
        QVERIFY(task.failure());
        QVERIFY(workThread != std::this_thread::get_id());
    }

    // The owner's thread handles its events while it waits: its timers tick,
    // and the work, which waits for them, ends.
    void taskWaitKeepsTheThreadLive()
    {
        std::atomic<int> ticks{0};
        Latch ticked;
        QTimer timer;
        // The slot runs on the owner's thread, so it gets its turn only if waitLive() handles
        // events there.
        connect(&timer, &QTimer::timeout, [&] {
            if (++ticks == 3)
                ticked.open();
        });
        timer.start(1);
        int looks = 0;
        BackgroundTask task([&](TaskControl &) {
            // Should the wait block the event loop, no tick comes, the latch times out and this
            // error comes out of waitLive().
            if (!ticked.waitOpen())
                throw std::runtime_error("the owner's timers never ticked");
        });
        task.start();
        task.waitLive({{}, [&] { ++looks; }});
        QVERIFY(ticks.load() >= 3);
        QVERIFY(looks >= 3);
    }

    // A cancel passed on while waiting reaches the work, which ends early
    // without failing.
    void taskCancelReachesTheWork()
    {
        std::atomic<int> rounds{0};
        BackgroundTask task([&](TaskControl &control) {
            // The loop has no other end than the cancel, so the test cannot pass by the work
            // simply running out.
            while (!control.cancelRequested()) {
                control.reportProgress(++rounds);
                std::this_thread::yield();
            }
        });
        bool sawProgress = false;
        connect(&task, &BackgroundTask::progressChanged, [&] { sawProgress = true; });
        // Cancels a task that has reported nothing, so the test ends with sawProgress false
        // instead of hanging.
        QTimer::singleShot(10000, &task, [&] { task.cancel(); }); // should no progress come
        task.start();
        // The callback runs on the owner's thread during the wait, like the progress slot, so
        // sawProgress needs no lock.
        task.waitLive({{}, [&] {
                           if (sawProgress)
                               task.cancel();
                       }});
        QVERIFY(sawProgress);
        QVERIFY(!task.failure());
        QVERIFY(rounds.load() > 0);
    }

    // Progress comes in order, not value by value, and the last value told
    // always arrives: before finished(), and while the work pauses.
    void taskDeliversTheLatestProgress()
    {
        Latch sawTwo;
        BackgroundTask task([&](TaskControl &control) {
            control.reportProgress(1);
            control.reportProgress(2); // within the interval of the first
            // The work tells nothing more until 2 has arrived, so the delivery of 2 cannot depend
            // on a later report.
            if (!sawTwo.waitOpen())
                throw std::runtime_error("2 never arrived");
            for (int i = 3; i <= 100000; ++i)
                control.reportProgress(i);
        });
        // Set before the start, so that it already holds for the first two reports.
        task.setProgressInterval(50);
        QList<int> values;
        bool finishedAfter = false;
        connect(&task, &BackgroundTask::progressChanged, [&](int value) {
            values << value;
            if (value == 2)
                sawTwo.open();
        });
        // Checks the order at the moment of the signal: the last value must be in the list by
        // then, not merely by the end of the wait.
        connect(&task, &BackgroundTask::finished,
                [&] { finishedAfter = !values.isEmpty() && values.last() == 100000; });
        task.start();
        task.waitLive();
        QVERIFY(values.contains(2));
        QCOMPARE(values.last(), 100000);
        QVERIFY(std::is_sorted(values.cbegin(), values.cend()));
        // About a hundred thousand values are reported, so a list this short shows that those in
        // between were merged.
        QVERIFY2(values.size() < 1000, qPrintable(QString::number(values.size())));
        QVERIFY(finishedAfter);
        QCOMPARE(task.progress(), 100000);
    }

    // runThen hands the outcome to a receiver that is still there, and
    // nothing to one that is gone; its task goes either way.
    void runThenHandsOverTheOutcome()
    {
        QObject receiver;
        std::optional<QString> got;
        int value = 0;
        // get() returns the value or throws what the work threw; the text "nothing" therefore
        // stands for success.
        BackgroundTask::runThen<int>(
            &receiver, [] { return 42; },
            [&](const BackgroundTask::Outcome<int> &outcome) { got = caught([&] { value = outcome.get(); }); });
        // QTRY_VERIFY handles events while it waits, which the hand-over needs.
        QTRY_VERIFY(got.has_value());
        QCOMPARE(*got, QStringLiteral("nothing"));
        QCOMPARE(value, 42);
        QTRY_VERIFY(qApp->findChildren<BackgroundTask *>().isEmpty());

        // Without the reset the next wait would pass at once on the first outcome.
        got.reset();
        BackgroundTask::runThen<int>(
            &receiver, []() -> int { throwOne(Thrown::Program); },
            [&](const BackgroundTask::Outcome<int> &outcome) { got = caught([&] { outcome.get(); }); });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(*got, QStringLiteral("Error: Таблица занята"));
        QTRY_VERIFY(qApp->findChildren<BackgroundTask *>().isEmpty());
    }
    void runThenForgetsAGoneReceiver()
    {
        auto receiver = std::make_unique<QObject>();
        Latch gone;
        bool heard = false;
        // The work is held until the receiver has been destroyed, so its outcome always comes too
        // late for it.
        BackgroundTask::runThen<int>(
            receiver.get(), [&] { return gone.waitOpen() ? 1 : 0; },
            [&](const BackgroundTask::Outcome<int> &) { heard = true; });
        // Shows that a living task is found under the application object, which gives the later
        // check for an empty list its meaning.
        QCOMPARE(qApp->findChildren<BackgroundTask *>().size(), 1);
        receiver.reset();
        gone.open();
        // Waiting for the task to go also keeps gone and heard alive for as long as its lambdas
        // may use them.
        QTRY_VERIFY(qApp->findChildren<BackgroundTask *>().isEmpty());
        QVERIFY(!heard);
    }
};

// Needs no display, yet provides the application object and the event handling that the tasks rely
// on.
QTEST_GUILESS_MAIN(TestBackgroundWork)
#include "test_backgroundwork.moc"
