/*
 * Runs queued conversions round robin on a fixed set of threads. Each thread takes the front
 * conversion, gives it one step outside the lock, and either puts it at the back or, once it is no
 * longer running, hands it to the `ended` callback. A conversion is only ever in the queue once,
 * so only one thread steps it at a time.
 */
#include "service/convert/conversionpool.h"

namespace tnk::service {

ConversionPool::ConversionPool(int threads, std::function<void(const std::shared_ptr<Conversion>&)> ended)
    : m_ended(std::move(ended))
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

ConversionPool::~ConversionPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void ConversionPool::add(std::shared_ptr<Conversion> conversion)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(conversion));
    }
    m_changed.notify_one();
}

void ConversionPool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Stopping wins over a non-empty queue: queued conversions are dropped, not finished.
        if (m_stopping)
            return;
        std::shared_ptr<Conversion> conversion = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        // The step and the `ended` callback run unlocked so that other threads and add() keep
        // going meanwhile.
        const bool running = conversion->step() == Conversion::State::Running;
        if (!running)
            m_ended(conversion);
        lock.lock();
        // Back at the end of the queue, behind any conversion added during this slice.
        if (running)
            m_queue.push_back(std::move(conversion));
    }
}

} // namespace tnk::service
