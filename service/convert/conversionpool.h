#pragma once

#include "service/convert/conversion.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tnk::service {

// Runs conversions on a fixed number of threads, a slice of each in turn, so that a new song's
// first audio does not wait until the songs before it are done.
class ConversionPool
{
public:
    // `ended` is called on a pool thread with each conversion that is no longer running.
    ConversionPool(int threads, std::function<void(const std::shared_ptr<Conversion>&)> ended);
    // Stops the threads; conversions not ended yet are dropped.
    ~ConversionPool();
    ConversionPool(const ConversionPool&) = delete;
    ConversionPool& operator=(const ConversionPool&) = delete;

    void add(std::shared_ptr<Conversion> conversion);

private:
    void run();

    std::function<void(const std::shared_ptr<Conversion>&)> m_ended;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Conversion>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace tnk::service
