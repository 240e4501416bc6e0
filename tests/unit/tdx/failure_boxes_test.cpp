// The link failure boxes over a box that stays open until the test closes it, as a real box
// waits for the user.
#include "tdx/failure_boxes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "support/eventually.h"

namespace borvant::tdx {
namespace {

using testing_support::eventually;

class OpenBoxes {
public:
    platform::ShowMessage showBox() {
        return [this](const std::string&, const std::string& text) {
            std::unique_lock lock(mu_);
            ++shown_[text];
            ++open_[text];
            closed_.wait(lock, [&] { return closeAll_; });
            --open_[text];
        };
    }
    FailureBoxes::Log log() {
        return [this](std::string_view line) {
            std::lock_guard lock(mu_);
            logLines_.emplace_back(line);
        };
    }
    void closeAll() {
        std::lock_guard lock(mu_);
        closeAll_ = true;
        closed_.notify_all();
    }
    void keepOpen() {
        std::lock_guard lock(mu_);
        closeAll_ = false;
    }
    int shown(const std::string& text) {
        std::lock_guard lock(mu_);
        return shown_[text];
    }
    int openNow() {
        std::lock_guard lock(mu_);
        int n = 0;
        for (auto& [text, count] : open_) n += count;
        return n;
    }
    std::vector<std::string> logLines() {
        std::lock_guard lock(mu_);
        return logLines_;
    }
    ~OpenBoxes() { closeAll(); }

private:
    std::mutex mu_;
    std::condition_variable closed_;
    bool closeAll_ = false;
    std::map<std::string, int> shown_, open_;
    std::vector<std::string> logLines_;
};

TEST(FailureBoxes, ARepeatedFailureWhileItsBoxIsOpenIsLoggedOnly) {
    auto boxes = std::make_shared<OpenBoxes>();  // outlives the box threads: closed before it goes
    FailureBoxes failures(boxes->showBox(), boxes->log(), 4);

    for (int i = 0; i < 300; ++i) failures.show("联动通达信失败", "股票代码格式不正确: bad");
    ASSERT_TRUE(eventually([&] { return boxes->openNow() == 1; }));
    EXPECT_EQ(failures.open(), 1u);
    EXPECT_EQ(boxes->shown("股票代码格式不正确: bad"), 1);
    const auto lines = boxes->logLines();
    ASSERT_EQ(lines.size(), 299u);
    EXPECT_EQ(lines[0], "Stock link failure not shown, a box with the same text is open: 股票代码格式不正确: bad");

    // Once the user has closed it, the same failure gets a box again.
    boxes->closeAll();
    ASSERT_TRUE(eventually([&] { return failures.open() == 0; }));
    boxes->keepOpen();
    failures.show("联动通达信失败", "股票代码格式不正确: bad");
    EXPECT_TRUE(eventually([&] { return boxes->shown("股票代码格式不正确: bad") == 2; }));
    boxes->closeAll();
    EXPECT_TRUE(eventually([&] { return failures.open() == 0; }));
}

TEST(FailureBoxes, DistinctFailuresEachGetABoxUpToTheLimit) {
    auto boxes = std::make_shared<OpenBoxes>();
    FailureBoxes failures(boxes->showBox(), boxes->log(), 4);

    for (int i = 0; i < 6; ++i) failures.show("联动通达信失败", "text " + std::to_string(i));
    ASSERT_TRUE(eventually([&] { return boxes->openNow() == 4; }));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(boxes->shown("text " + std::to_string(i)), 1) << i;
    EXPECT_EQ(boxes->shown("text 4"), 0);
    EXPECT_EQ(boxes->logLines(),
              (std::vector<std::string>{"Stock link failure not shown, too many boxes are open: text 4",
                                        "Stock link failure not shown, too many boxes are open: text 5"}));
    boxes->closeAll();
    EXPECT_TRUE(eventually([&] { return failures.open() == 0; }));
}

// Junk codes from a page fill only their own share: the user's own failure still shows.
TEST(FailureBoxes, BadCodesFromAPageLeaveRoomForOtherFailures) {
    auto boxes = std::make_shared<OpenBoxes>();
    FailureBoxes failures(boxes->showBox(), boxes->log(), 4);

    for (int i = 0; i < 6; ++i) failures.show("联动通达信失败", "股票代码格式不正确: junk" + std::to_string(i));
    ASSERT_TRUE(eventually([&] { return boxes->openNow() == 4; }));
    failures.show("联动通达信失败", "通达信正在运行，但未找到主窗口，请稍后重试");
    EXPECT_TRUE(eventually([&] { return boxes->shown("通达信正在运行，但未找到主窗口，请稍后重试") == 1; }));
    EXPECT_EQ(boxes->logLines().size(), 2u);
    boxes->closeAll();
    EXPECT_TRUE(eventually([&] { return failures.open() == 0; }));
}

}  // namespace
}  // namespace borvant::tdx
