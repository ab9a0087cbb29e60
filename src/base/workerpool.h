#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace telvoro {

// The cores this process may run on (its CPU affinity, as taskset sets it),
// at least one: what a job split over threads should use when not told.
int usableCores();

// A fixed set of threads that run the jobs posted to them, each once, in
// the order posted as threads come free. Nothing a job throws leaves its
// thread: the pool keeps it for whoever waits on the pool, which throws it
// again (the first job's, in the order posted, when several throw). A job
// that throws ends no other job; an owner that wants the rest to end asks
// for a stop, or lets its jobs look at failed().
//
// A stop request drops the jobs not yet begun; those running see
// stopRequested() and end on their own account. The owner's jobs may wait
// on a condition of the owner's: `wake`, called whenever a job has failed
// and when a stop is requested (from the thread that did it), lets the
// owner rouse them, and whoever waits on the owner's condition for them.
//
//   WorkerPool pool(4);
//   pool.postEach(pieces.size(), [&](std::size_t i) { make(pieces[i]); });
//   pool.finish(); // waits, then throws what a piece threw
class WorkerPool
{
public:
    using Job = std::function<void()>;

    // Starts `threads` threads (at least one). When the system gives no
    // more threads, those started are ended and the system's error thrown.
    explicit WorkerPool(int threads, std::function<void()> wake = {});
    // Asks for a stop and waits for the threads to end.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int threadCount() const { return int(m_threads.size()); }

    // Queues a job; after a stop request it is dropped.
    void post(Job job);
    // Queues job(0) … job(count - 1).
    void postEach(std::size_t count, const std::function<void(std::size_t)> &job);

    void requestStop();
    bool stopRequested() const;
    bool failed() const;

    // Waits until every job posted has run or been dropped.
    void waitForDone();
    // Throws again what the first failed job threw; nothing when none did.
    void rethrowFailure() const;
    // waitForDone(), then rethrowFailure().
    void finish();

private:
    struct Queued
    {
        std::size_t order = 0;
        Job job;
    };

    void work();
    void wakeOwner() const;

    const std::function<void()> m_wake;

    mutable std::mutex m_mutex;
    std::condition_variable m_queued; // a job or the end is there for the threads
    std::condition_variable m_idle;   // a job ended
    std::deque<Queued> m_jobs;
    std::size_t m_posted = 0;
    std::size_t m_running = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_failed{false};
    bool m_ending = false; // the threads are to end
    std::exception_ptr m_failure;
    std::size_t m_failureOrder = 0;

    std::vector<std::thread> m_threads;
};

} // namespace telvoro
