// Where the machine runs a thread woken by a busy one. A search is a burst of work on several
// threads between idle stretches: the interface thread hands batches to a worker and goes on
// working. On most kernels the woken worker runs on an idle core; a kernel that packs short bursts
// onto one core runs it on the waker's core instead, and the two take turns there while the other
// core idles. This prints which of the two the machine does, for bursts shaped like the search's and
// for sustained work.
//
// usage: tunoka_wakeplacement [rounds]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sched.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Placement
{
    int wakeups = 0;
    int onWakersCore = 0;
    double heldOffUs = 0; // time the busy thread did not run, per burst
};

// The waker works for `busy` and then sleeps for `idle`, `rounds` times; while working it wakes the
// worker every millisecond, and the worker works 200 µs each time.
Placement measure(milliseconds busy, milliseconds idle, int rounds)
{
    std::mutex mutex;
    std::condition_variable wake;
    int asked = 0;
    bool done = false;
    std::atomic<int> wakerCore{-1};
    Placement placement;

    std::thread worker([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            const int seen = asked;
            wake.wait(lock, [&] { return asked != seen || done; });
            if (done)
                return;
            lock.unlock();
            const Clock::time_point start = Clock::now();
            ++placement.wakeups;
            if (sched_getcpu() == wakerCore.load())
                ++placement.onWakersCore;
            while (Clock::now() - start < microseconds(200)) {
            }
        }
    });

    double heldOff = 0;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point end = Clock::now() + busy;
        Clock::time_point nextWake = Clock::now();
        Clock::time_point last = Clock::now();
        for (Clock::time_point now = last; now < end; now = Clock::now()) {
            wakerCore.store(sched_getcpu());
            // A gap in this loop is time the waker was not running.
            if (now - last > microseconds(50))
                heldOff += std::chrono::duration<double, std::micro>(now - last).count();
            last = now;
            if (now >= nextWake) {
                nextWake += milliseconds(1);
                {
                    const std::lock_guard lock(mutex);
                    ++asked;
                }
                wake.notify_one();
            }
        }
        std::this_thread::sleep_for(idle);
    }
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_one();
    worker.join();
    placement.heldOffUs = heldOff / rounds;
    return placement;
}

void report(const char* what, milliseconds busy, const Placement& p)
{
    std::printf("%s: the woken thread ran on the waker's core in %d of %d wakeups; the waker was held off "
                "%.1f ms of every %lld ms of work\n",
                what, p.onWakersCore, p.wakeups, p.heldOffUs / 1000.0, static_cast<long long>(busy.count()));
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: tunoka_wakeplacement [rounds]\n");
        return 2;
    }
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    report("bursts of 15 ms, 50 ms apart (a search, then the pause and the fetches of the bench)",
           milliseconds(15), measure(milliseconds(15), milliseconds(50), rounds));
    report("sustained work, 100 ms at a time", milliseconds(100),
           measure(milliseconds(100), milliseconds(10), rounds / 4 + 1));
    return 0;
}
