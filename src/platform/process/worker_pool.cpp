#include "platform/process/worker_pool.h"

namespace borvant::platform {

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mu_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> work) {
    std::lock_guard lock(mu_);
    work_.push_back(std::move(work));
    // Each waiting thread takes one piece of work; start another only for work none will take.
    if (work_.size() > idle_ && threads_.size() < maxThreads_) threads_.emplace_back([this] { run(); });
    else wake_.notify_one();
}

void WorkerPool::run() {
    std::unique_lock lock(mu_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return closing_ || !work_.empty(); });
        --idle_;
        if (work_.empty()) return;  // closing, and nothing left to do
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace borvant::platform
