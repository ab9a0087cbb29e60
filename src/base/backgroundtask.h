#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace telvoro {

class BackgroundTask;

// What the work of a BackgroundTask sees of it, on the work's thread.
class TaskControl
{
public:
    // Whether the owner asked the work to stop; the work decides how.
    bool cancelRequested() const;
    // The work's progress, in the work's own units. Cheap enough to be told
    // every item: the owner hears the latest value now and then, not each.
    void reportProgress(int value);

private:
    friend class BackgroundTask;
    explicit TaskControl(BackgroundTask &task)
        : m_task(task)
    {
    }

    BackgroundTask &m_task;
};

// How a window's thread waits for a task and stays live: its events are
// handled meanwhile (painting, timers, what the task hands over), but user
// input only once userInput() says so, e.g. once a modal progress box is
// up and keeps the input from every other window. Until then the clicks and
// keys wait, so none of them reaches a window whose data the work reads.
struct LiveWait
{
    std::function<bool()> userInput;
    // Called each time the thread has handled its events, e.g. to pass a
    // stop request on to the task.
    std::function<void()> afterEvents;
};

// Long work run on a thread of its own, away from the thread that owns the
// task (a window's, as a rule). The work reports progress and looks at
// cancel requests through its TaskControl; whatever it throws is kept and
// thrown again on the owner's thread by wait() and waitLive(). The owner's
// thread hears progressChanged() and, once, finished() through its events.
//
//   BackgroundTask task([&](TaskControl &control) { write(rows, control); });
//   connect(&task, &BackgroundTask::progressChanged, &box, &QProgressDialog::setValue);
//   task.start();
//   task.waitLive({[&] { return box.isVisible(); }, {}}); // throws what write threw
class BackgroundTask : public QObject
{
    Q_OBJECT

public:
    using Work = std::function<void(TaskControl &)>;

    static constexpr int kDefaultProgressIntervalMs = 20;

    explicit BackgroundTask(Work work, QObject *parent = nullptr);
    // Asks the work to stop and waits for its end.
    ~BackgroundTask() override;

    // progressChanged() comes about once every ms milliseconds at most, and
    // always with the last value before finished().
    void setProgressInterval(int ms) { m_progressIntervalMs = ms; }

    // Starts the work on its thread; once only. Throws the system's error
    // when it gives no thread.
    void start();
    // Thread-safe.
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    bool cancelRequested() const { return m_cancel.load(std::memory_order_relaxed); }
    // The latest progress the work reported.
    int progress() const { return m_progress.load(std::memory_order_relaxed); }
    // finished() has been emitted: the work ended and its thread is gone.
    bool isDone() const { return m_done; }

    // Waits for the work's end, handling nothing meanwhile, then throws what
    // the work threw.
    void wait();
    // Waits on the owner's thread as `how` says (see LiveWait), then throws
    // what the work threw. Without an application, or for a task never
    // started, it waits as wait() does.
    void waitLive(const LiveWait &how = {});
    // What the work threw, once it is done; null when nothing.
    std::exception_ptr failure() const { return m_failure; }

    template <typename Result>
    class Outcome;
    // Runs work() on a task of its own and, on the application's thread,
    // hands its Outcome to done(outcome) unless receiver is gone by then.
    // The task belongs to the application, which waits for it at its end;
    // receiver lives on the application's thread.
    template <typename Result, typename Done>
    static void runThen(QObject *receiver, std::function<Result()> work, Done done);

signals:
    void progressChanged(int value);
    void finished();

private:
    friend class TaskControl;

    void run();
    void offerProgress();
    void deliverProgress();
    void settleProgress();
    // On the owner's thread, once the work ended: once only.
    void end();

    Work m_work;
    std::thread m_thread;
    int m_progressIntervalMs = kDefaultProgressIntervalMs;
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_progress{0};
    std::atomic<bool> m_progressPending{false}; // a delivery is on its way or resting
    int m_shownProgress = 0;
    std::exception_ptr m_failure; // written by the work's thread before its end
    bool m_done = false;
};

// What a task of runThen() ended with: its result, or what it threw.
template <typename Result>
class BackgroundTask::Outcome
{
public:
    // The result; throws again what the work threw.
    Result get() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        return *m_result;
    }

private:
    friend class BackgroundTask;
    std::optional<Result> m_result;
    std::exception_ptr m_failure;
};

template <typename Result, typename Done>
void BackgroundTask::runThen(QObject *receiver, std::function<Result()> work, Done done)
{
    auto outcome = std::make_shared<Outcome<Result>>();
    auto *task =
        new BackgroundTask([outcome, work = std::move(work)](TaskControl &) { outcome->m_result.emplace(work()); },
                           QCoreApplication::instance());
    // The receiver as a context: gone, it hears nothing.
    const QPointer<QObject> guard(receiver);
    QObject::connect(task, &BackgroundTask::finished, task, [task, guard, outcome, done = std::move(done)] {
        outcome->m_failure = task->failure();
        task->deleteLater();
        if (guard)
            done(std::as_const(*outcome));
    });
    try {
        task->start();
    } catch (...) {
        delete task;
        throw;
    }
}

} // namespace telvoro
