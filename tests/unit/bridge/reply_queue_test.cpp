// The queue between the relay giving an answer and the connection writing it, without a
// socket: a thread of the test takes the pieces as the connection's strand would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/reply_queue.h"

namespace borvant::bridge::testing {
namespace {

using namespace std::chrono_literals;

// Takes the pieces whenever the queue wakes it, while `open`; records what it took.
class FakeConnection {
public:
    FakeConnection() : thread_([this] { run(); }) {}
    ~FakeConnection() { stop(); }
    void stop() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    std::function<void()> wake() {
        return [this] {
            std::lock_guard lock(mu_);
            ++wakes_;
            cv_.notify_all();
        };
    }
    void attach(ReplyQueue& queue) { queue_ = &queue; }
    void setOpen(bool open) {
        {
            std::lock_guard lock(mu_);
            open_ = open;
            ++wakes_;  // whatever waits is taken once open
        }
        cv_.notify_all();
    }
    // What went out: "H<status>", "B<bytes>", "E", "W<status>", and "F" once the giver finished.
    std::vector<std::string> taken() {
        std::lock_guard lock(mu_);
        return taken_;
    }
    // Until the giver has finished `answers` answers in all.
    bool waitUntilFinished(long answers) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 5s, [&] { return std::count(taken_.begin(), taken_.end(), "F") == answers; });
    }

private:
    void run() {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return done_ || (open_ && wakes_ > 0); });
            if (done_) return;
            wakes_ = 0;
            lock.unlock();
            // As the strand does: one piece at a time, each removed once it went out.
            bool finished = false;
            while (ReplyQueue::Piece* piece = queue_->next(finished)) {
                std::string entry;
                switch (piece->kind) {
                case ReplyQueue::Piece::Head: entry = "H" + std::to_string(piece->status); break;
                case ReplyQueue::Piece::Body: entry = "B" + piece->bytes; break;
                case ReplyQueue::Piece::End: entry = "E"; break;
                case ReplyQueue::Piece::Whole: entry = "W" + std::to_string(piece->reply.status); break;
                }
                lock.lock();
                taken_.push_back(entry);
                bool open = open_;
                lock.unlock();
                queue_->written();
                if (!open) break;
            }
            lock.lock();
            if (finished) {
                taken_.push_back("F");
                cv_.notify_all();
            }
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    ReplyQueue* queue_ = nullptr;
    int wakes_ = 0;
    bool open_ = true;
    bool done_ = false;
    std::vector<std::string> taken_;
    std::thread thread_;
};

// A queue and the connection that takes from it; the connection stops first.
struct Rig {
    Rig() { connection.attach(queue); }
    ~Rig() { connection.stop(); }
    FakeConnection connection;
    ReplyQueue queue{connection.wake()};
};

TEST(ReplyQueueTest, PiecesGoOutInOrderAndTheFinishComesAfterAllOfThem) {
    Rig rig;
    FakeConnection& connection_ = rig.connection;
    ReplyQueue& queue_ = rig.queue;
    queue_.startAnswer(false);
    EXPECT_TRUE(queue_.begin(200, {{"Content-Type", "text/plain"}}));
    EXPECT_TRUE(queue_.write("ab"));
    EXPECT_TRUE(queue_.write("cd"));
    EXPECT_TRUE(queue_.write(""));
    EXPECT_TRUE(queue_.end());
    queue_.finish();
    ASSERT_TRUE(connection_.waitUntilFinished(1));
    // Small pieces may have been joined; the bytes and their order may not change.
    std::string body;
    auto taken = connection_.taken();
    ASSERT_GE(taken.size(), 4u);
    EXPECT_EQ(taken.front(), "H200");
    EXPECT_EQ(taken[taken.size() - 2], "E");
    for (std::size_t i = 1; i + 2 < taken.size(); ++i) body += taken[i].substr(1);
    EXPECT_EQ(body, "abcd");
    EXPECT_TRUE(queue_.complete());

    // The next answer on the same connection starts afresh.
    queue_.startAnswer(false);
    EXPECT_FALSE(queue_.cancelled());
    EXPECT_FALSE(queue_.complete());
    EXPECT_TRUE(queue_.send(Reply{404, {}, "no"}));
    queue_.finish();
    ASSERT_TRUE(connection_.waitUntilFinished(2));
    taken = connection_.taken();
    EXPECT_EQ(taken[taken.size() - 2], "W404");
    EXPECT_TRUE(queue_.complete());
}

// A small answer's head, body and end go out in one write: pieces taken together stay as
// they were while the giver goes on, and what it gives meanwhile comes next.
TEST(ReplyQueueTest, PiecesTakenTogetherStayAsTheyWereWhileMoreIsGiven) {
    ReplyQueue queue([] {});
    queue.startAnswer(false);
    ASSERT_TRUE(queue.begin(200, {}));
    ASSERT_TRUE(queue.write("ab"));
    bool finished = false;
    ReplyQueue::Piece* head = queue.next(finished);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->kind, ReplyQueue::Piece::Head);
    EXPECT_EQ(queue.alsoNext(ReplyQueue::Piece::End), nullptr);  // the next one is a body
    ReplyQueue::Piece* body = queue.alsoNext(ReplyQueue::Piece::Body);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(queue.alsoNext(ReplyQueue::Piece::End), nullptr);  // not given yet

    ASSERT_TRUE(queue.write("cd"));  // while head and body are on their way out
    ASSERT_TRUE(queue.end());
    EXPECT_EQ(body->bytes, "ab");
    queue.written();

    ReplyQueue::Piece* rest = queue.next(finished);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->kind, ReplyQueue::Piece::Body);
    EXPECT_EQ(rest->bytes, "cd");
    EXPECT_NE(queue.alsoNext(ReplyQueue::Piece::End), nullptr);
    queue.written();
    queue.finish();
    EXPECT_EQ(queue.next(finished), nullptr);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(queue.complete());
}

// A body that disagrees with its declared length never goes out as if whole: the extra bytes
// would be read as the caller's next answer, a short body as a whole one.
TEST(ReplyQueueTest, TheDeclaredLengthIsKept) {
    struct Case {
        const char* what;
        bool headRequest;
        int status;
        Fields fields;
        std::string body;
        bool beginOk, writeOk, endOk;
    } cases[] = {
        {"as declared", false, 200, {{"Content-Length", "5"}}, "12345", true, true, true},
        {"longer", false, 200, {{"Content-Length", "5"}}, "123456", true, false, false},
        {"shorter", false, 200, {{"Content-Length", "5"}}, "123", true, true, false},
        {"no length: until the end", false, 200, {}, "123456", true, true, true},
        {"not a number", false, 200, {{"Content-Length", "5x"}}, "", false, false, false},
        {"declared twice", false, 200, {{"Content-Length", "5"}, {"content-length", "5"}}, "", false, false, false},
        {"a HEAD answer declares a body it has not", true, 200, {{"Content-Length", "5"}}, "", true, true, true},
        {"204 has no body", false, 204, {{"Content-Length", "5"}}, "", true, true, true},
    };
    for (const Case& c : cases) {
        Rig rig;  // a failed answer ends its connection: each case has its own
        ReplyQueue& queue_ = rig.queue;
        queue_.startAnswer(c.headRequest);
        bool began = queue_.begin(c.status, c.fields);
        EXPECT_EQ(began, c.beginOk) << c.what;
        if (!began) {
            EXPECT_TRUE(queue_.cancelled()) << c.what;
            continue;
        }
        bool wrote = queue_.write(c.body);
        EXPECT_EQ(wrote, c.writeOk) << c.what;
        bool ended = wrote && queue_.end();
        EXPECT_EQ(ended, c.endOk) << c.what;
        EXPECT_EQ(queue_.complete(), c.endOk) << c.what;
        EXPECT_EQ(queue_.cancelled(), !c.endOk) << c.what;
    }
}

// Past the high-water mark the giver is asked to hold on; it hears when the caller has taken
// half of what waits, or at once when the connection broke, and then learns which it was.
TEST(ReplyQueueTest, ASlowCallerHoldsTheGiverBackAndABrokenOneReleasesIt) {
    const std::string half(ReplyQueue::highWater / 2 + 1, 'x');
    for (bool breaks : {false, true}) {
        Rig rig;
        FakeConnection& connection_ = rig.connection;
        ReplyQueue& queue_ = rig.queue;
        connection_.setOpen(false);
        queue_.startAnswer(false);
        ASSERT_TRUE(queue_.begin(200, {}));
        ASSERT_TRUE(queue_.write(half));
        std::promise<void> room;
        auto roomMade = room.get_future();
        EXPECT_FALSE(queue_.waitForRoom([] {})) << "half the mark waits: the giver goes on";
        ASSERT_TRUE(queue_.write(half));
        ASSERT_TRUE(queue_.waitForRoom([&] { room.set_value(); })) << "past the mark the giver holds on";
        // Only the caller taking (its connection is shut) or a break could make room, and the
        // queue has no thread of its own: room made by now came from the calls above.
        EXPECT_EQ(roomMade.wait_for(0s), std::future_status::timeout) << "room made while nothing was taken";
        if (breaks) {
            queue_.fail();
        } else {
            connection_.setOpen(true);
        }
        ASSERT_EQ(roomMade.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(queue_.write("more"), !breaks);
        EXPECT_EQ(queue_.end(), !breaks);
        EXPECT_EQ(queue_.cancelled(), breaks);
    }
}

}  // namespace
}  // namespace borvant::bridge::testing
