/*
 * Runs a queue of jobs on a fixed set of threads. post and postEach number the jobs into m_jobs;
 * each thread loops in work(), taking the front job and running it without the lock. m_mutex
 * guards the queue, the running count and the kept exception, while m_stopping and m_failed are
 * atomic so that jobs can ask without it. An owner posts, then calls finish(), which waits before
 * it rethrows.
 */
#include "base/workerpool.h"

#include <algorithm>
#include <memory>
#include <sched.h>

namespace telvoro {

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(CPU_COUNT(&set), 1);
    return std::max(int(std::thread::hardware_concurrency()), 1);
}

WorkerPool::WorkerPool(int threads, std::function<void()> wake)
    : m_wake(std::move(wake))
{
    const int count = std::max(1, threads);
    m_threads.reserve(std::size_t(count));
    try {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (...) {
        // No thread to be had: the ones started are ended first.
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_queued.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    requestStop();
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_queued.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void WorkerPool::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        // Checked under the lock requestStop holds while clearing, so no job slips into the queue
        // after that.
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        m_jobs.push_back({m_posted++, std::move(job)});
    }
    m_queued.notify_one();
}

void WorkerPool::postEach(std::size_t count, const std::function<void(std::size_t)> &job)
{
    // The queued jobs may outlive this call, so they share one copy of the function instead of the
    // caller's reference.
    const auto shared = std::make_shared<const std::function<void(std::size_t)>>(job);
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        for (std::size_t i = 0; i < count; ++i)
            m_jobs.push_back({m_posted++, [shared, i] { (*shared)(i); }});
    }
    m_queued.notify_all();
}

void WorkerPool::requestStop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        m_stopping.store(true);
        m_jobs.clear();
    }
    m_idle.notify_all();
    wakeOwner();
}

bool WorkerPool::stopRequested() const
{
    return m_stopping.load(std::memory_order_relaxed);
}

bool WorkerPool::failed() const
{
    return m_failed.load(std::memory_order_acquire);
}

void WorkerPool::waitForDone()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && m_running == 0; });
}

void WorkerPool::rethrowFailure() const
{
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void WorkerPool::finish()
{
    waitForDone();
    rethrowFailure();
}

void WorkerPool::work()
{
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
            // m_ending ends a thread only once the queue is empty; the destructor therefore calls
            // requestStop first, which drops the waiting jobs.
            if (m_jobs.empty())
                return;
            next = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Counted under the lock that takes the job off the queue, or waitForDone could find
            // nothing queued and nothing running too early.
            ++m_running;
        }
        // An exception leaving the thread's function would end the program.
        bool threw = false;
        try {
            next.job();
        } catch (...) {
            threw = true;
            std::lock_guard lock(m_mutex);
            // Jobs may fail out of order: if job 5 throws first and job 2 later, job 2's exception
            // replaces it.
            if (!m_failure || next.order < m_failureOrder) {
                m_failure = std::current_exception();
                m_failureOrder = next.order;
            }
            m_failed.store(true, std::memory_order_release);
        }
        // What the job holds goes before anyone hears it is done.
        next.job = nullptr;
        // Called without m_mutex, so the callback may itself call requestStop(), and before
        // m_running falls, so waitForDone does not return ahead of it.
        if (threw)
            wakeOwner();
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_idle.notify_all();
    }
}

void WorkerPool::wakeOwner() const
{
    if (m_wake)
        m_wake();
}

} // namespace telvoro
