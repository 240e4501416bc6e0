#pragma once
// The boxes that tell of failed stock links. Each failure gets a box of its own, but a page
// must not be able to cover the desktop with them or tie up the links behind them: while a
// box with the same text is open, the same failure again is only logged, and at most
// `limit` boxes are open at once (a further failure is logged too), counted apart for the
// boxes that quote a page's bad code and for all others. A box is shown on a
// thread of its own, so that the link that failed is done at once.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop/message_box.h"

namespace borvant::tdx {

inline constexpr std::size_t openFailureBoxLimit = 8;

class FailureBoxes {
public:
    using Log = std::function<void(std::string_view)>;

    FailureBoxes(platform::ShowMessage showBox, Log log, std::size_t limit = openFailureBoxLimit);

    // Never waits for the user.
    void show(const std::string& title, const std::string& text);

    // The boxes open now.
    std::size_t open() const;

    struct State;  // shared with the threads that show the boxes, which may outlive this object

private:
    // Takes a slot for `text`, or says why there is none.
    const char* claimBox(const std::string& text);

    std::shared_ptr<State> state_;
};

// The program's one set of link failure boxes: the system's message box and the diagnostic log.
FailureBoxes& linkFailureBoxes();

}  // namespace borvant::tdx
