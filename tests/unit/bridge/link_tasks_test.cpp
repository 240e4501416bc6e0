// The link tasks on their own: a full waiting line makes its oldest link give way to the newest.
#include "bridge/link_tasks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace borvant::bridge {
namespace {

using namespace std::chrono_literals;

struct HeldLinks {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> linked, log;
    bool released = false;
    int running = 0;
};

TEST(LinkTasks, AFullWaitingLineDropsItsOldestLink) {
    auto held = std::make_shared<HeldLinks>();
    LinkTasks links(
        [held](std::string code) {
            std::unique_lock lock(held->mu);
            ++held->running;
            held->linked.push_back(code);
            held->changed.notify_all();
            held->changed.wait_for(lock, 10s, [&] { return held->released; });
            --held->running;
            held->changed.notify_all();
        },
        1, [held](std::string_view line) {
            std::lock_guard lock(held->mu);
            held->log.emplace_back(line);
        },
        3);
    links.start("first");
    {
        std::unique_lock lock(held->mu);
        ASSERT_TRUE(held->changed.wait_for(lock, 10s, [&] { return held->linked.size() == 1; }));
    }
    for (const char* code : {"a", "b", "c", "d", "e"}) links.start(code);

    std::unique_lock lock(held->mu);
    EXPECT_EQ(held->log, std::vector<std::string>(
                             2, "Bridge link dropped: 3 links were waiting already; the oldest gave way"));
    held->released = true;
    held->changed.notify_all();
    ASSERT_TRUE(held->changed.wait_for(lock, 10s, [&] { return held->linked.size() == 4 && held->running == 0; }));
    EXPECT_EQ(held->linked, (std::vector<std::string>{"first", "c", "d", "e"}));
}

}  // namespace
}  // namespace borvant::bridge
