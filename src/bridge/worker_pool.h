#pragma once
// The relay's fetches run on the platform's pool of blocking work.
#include "platform/worker_pool.h"

namespace borvant::bridge {
using platform::WorkerPool;
}  // namespace borvant::bridge
