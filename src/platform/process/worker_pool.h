#pragma once
// A fixed ceiling of threads for work that blocks (the relay's fetches, the application's
// tasks). Threads start when work arrives and none is free, up to the ceiling; further work
// waits its turn in order.
// The destructor waits for the work already given.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace borvant::platform {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> work);

private:
    void run();

    std::size_t maxThreads_;
    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool closing_ = false;
};

}  // namespace borvant::platform
