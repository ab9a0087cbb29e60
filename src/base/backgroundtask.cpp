#include "base/backgroundtask.h"

#include <QEventLoop>
#include <QTimer>

namespace telvoro {

bool TaskControl::cancelRequested() const
{
    return m_task.cancelRequested();
}

void TaskControl::reportProgress(int value)
{
    m_task.m_progress.store(value, std::memory_order_relaxed);
    m_task.offerProgress();
}

BackgroundTask::BackgroundTask(Work work, QObject *parent)
    : QObject(parent)
    , m_work(std::move(work))
{
}

BackgroundTask::~BackgroundTask()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundTask::start()
{
    Q_ASSERT(!m_thread.joinable() && !m_done);
    m_thread = std::thread([this] { run(); });
}

void BackgroundTask::run()
{
    // Nothing may leave the thread's function: it would end the program.
    try {
        TaskControl control(*this);
        m_work(control);
    } catch (...) {
        m_failure = std::current_exception();
    }
    // The owner's thread joins this one and hears the end. Should the task
    // be destroyed first, its destructor has joined this thread and the
    // call is dropped with the task's events.
    QMetaObject::invokeMethod(
        this, [this] { end(); }, Qt::QueuedConnection);
}

void BackgroundTask::offerProgress()
{
    // One delivery at a time is on its way to the owner's thread; the values
    // told meanwhile are seen by it, the latest one.
    if (m_progressPending.load(std::memory_order_relaxed) || m_progressPending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { deliverProgress(); }, Qt::QueuedConnection);
}

void BackgroundTask::deliverProgress()
{
    const int value = progress();
    if (value != m_shownProgress) {
        m_shownProgress = value;
        emit progressChanged(value);
    }
    // The next delivery waits out the interval; what is told meanwhile is
    // delivered when it ends.
    QTimer::singleShot(m_progressIntervalMs, this, [this] { settleProgress(); });
}

void BackgroundTask::settleProgress()
{
    m_progressPending.store(false);
    // A value told after the delivery and before the store above found the
    // delivery still pending: it is passed on here.
    if (progress() != m_shownProgress && !m_progressPending.exchange(true))
        deliverProgress();
}

void BackgroundTask::end()
{
    if (m_done)
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_done = true;
    if (progress() != m_shownProgress) {
        m_shownProgress = progress();
        emit progressChanged(m_shownProgress);
    }
    emit finished();
}

void BackgroundTask::wait()
{
    end();
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void BackgroundTask::waitLive(const LiveWait &how)
{
    if (!QCoreApplication::instance() || !m_thread.joinable()) {
        wait();
        return;
    }
    // Handles the events as they come, never spinning: the work's end and
    // its progress come as events too.
    QEventLoop loop;
    while (!m_done) {
        const bool input = how.userInput && how.userInput();
        loop.processEvents((input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents) |
                           QEventLoop::WaitForMoreEvents);
        if (how.afterEvents)
            how.afterEvents();
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
}

} // namespace telvoro
