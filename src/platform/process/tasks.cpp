#include "platform/process/tasks.h"

#include "platform/process/worker_pool.h"

namespace borvant::platform {

void runTask(std::function<void()> task) {
    // Never destroyed: the process ends with its tasks still parked, without joining them.
    static WorkerPool* pool = new WorkerPool(taskThreads);
    pool->post(std::move(task));
}

}  // namespace borvant::platform
