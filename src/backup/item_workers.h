#pragma once
// The items of a backup or restore copied side by side: each item is one task, copied in name
// order as ever, and a few run at once. One stream of small files leaves the disk, the
// system's file calls and the hash each waiting for the others; four streams keep them busy.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace borvant::backup {

inline constexpr std::size_t itemWorkers = 4;

// Calls work(i) for every i below count, on up to itemWorkers threads (this one among them),
// and returns when all are done.
inline void forEachItem(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(itemWorkers, count); ++t) helpers.emplace_back(run);
    run();
    for (auto& helper : helpers) helper.join();
}

}  // namespace borvant::backup
