#include "bridge/reply_queue.h"

#include <algorithm>
#include <utility>

#include "bridge/http_rules.h"

namespace borvant::bridge {

namespace {

// Fresh large blocks would cost a page fault per page: emptied buffers are kept this many
// while an answer goes on (as many as the high-water mark holds, and the one being written).
constexpr std::size_t maxSpareBuffers = ReplyQueue::highWater / ReplyQueue::joinedPieceLimit + 1;

}  // namespace

bool ReplyQueue::begin(int status, const Fields& fields) {
    {
        std::lock_guard lock(mu_);
        // None, or one line of one number: any other is a length the writer cannot keep to.
        ContentLength length = contentLength(fields);
        if (length.lines > 1 || (length.lines == 1 && !length.size)) return failLocked();
        declared_ = isBodyless(status, headRequest_) ? std::nullopt : length.size;
    }
    Piece piece{Piece::Head};
    piece.status = status;
    piece.fields = fields;
    return enqueue(std::move(piece));
}

bool ReplyQueue::write(std::string_view bytes) {
    if (bytes.empty()) return !cancelled();
    Piece piece{Piece::Body};
    {
        std::lock_guard lock(mu_);
        if (failed_) return false;
        // More than the head declared would be read as the start of the next answer.
        bodyBytes_ += bytes.size();
        if (declared_ && bodyBytes_ > *declared_) return failLocked();
        // A piece being written stays as it is; one behind those can still grow.
        if (pieces_.size() > taken_ && pieces_.back().kind == Piece::Body &&
            pieces_.back().bytes.size() + bytes.size() <= joinedPieceLimit) {
            pieces_.back().bytes.append(bytes);
            queuedBytes_ += bytes.size();
            return true;
        }
        if (!spare_.empty()) {
            piece.bytes = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // A big piece is likely followed by more, which join it; a small answer stays small.
    piece.bytes.reserve(bytes.size() >= joinedPieceLimit / 4 ? std::max(bytes.size(), joinedPieceLimit) : bytes.size());
    piece.bytes.assign(bytes);
    return enqueue(std::move(piece));
}

bool ReplyQueue::end() {
    {
        std::lock_guard lock(mu_);
        // Fewer bytes than declared: the answer is not whole, and must not look whole.
        if (declared_ && bodyBytes_ != *declared_) return failLocked();
        ended_ = true;
    }
    return enqueue(Piece{Piece::End});
}

bool ReplyQueue::send(const Reply& reply) {
    {
        std::lock_guard lock(mu_);
        ended_ = true;
    }
    Piece piece{Piece::Whole};
    piece.reply = reply;
    return enqueue(std::move(piece));
}

bool ReplyQueue::waitForRoom(std::function<void()> room) {
    std::lock_guard lock(mu_);
    if (failed_ || queuedBytes_ <= highWater) return false;
    room_ = std::move(room);
    return true;
}

bool ReplyQueue::cancelled() const {
    std::lock_guard lock(mu_);
    return failed_;
}

void ReplyQueue::finish() {
    std::lock_guard lock(mu_);
    finished_ = true;
    wakeLocked();  // the connection learns it there
}

void ReplyQueue::startAnswer(bool headRequest) {
    std::lock_guard lock(mu_);
    ended_ = false;
    failed_ = false;
    finished_ = false;
    finishTold_ = false;
    room_ = nullptr;
    headRequest_ = headRequest;
    declared_.reset();
    bodyBytes_ = 0;
}

// Pieces already given stay until the connection has written or dropped them.
bool ReplyQueue::enqueue(Piece piece) {
    std::lock_guard lock(mu_);
    if (failed_) return false;
    queuedBytes_ += piece.bytes.size();
    pieces_.push_back(std::move(piece));
    wakeLocked();
    return true;
}

void ReplyQueue::wakeLocked() {
    if (writing_) return;
    writing_ = true;
    wake_();
}

ReplyQueue::Piece* ReplyQueue::next(bool& finished) {
    std::lock_guard lock(mu_);
    finished = false;
    if (!pieces_.empty() && !failed_) {
        taken_ = 1;
        return &pieces_.front();
    }
    writing_ = false;
    // Told once: a wake already scheduled finds it told. An idle connection keeps no buffers.
    if (finished_ && !finishTold_) {
        finished = finishTold_ = true;
        spare_.clear();
    }
    return nullptr;
}

ReplyQueue::Piece* ReplyQueue::alsoNext(Piece::Kind kind) {
    std::lock_guard lock(mu_);
    if (failed_ || taken_ == 0 || pieces_.size() <= taken_ || pieces_[taken_].kind != kind) return nullptr;
    return &pieces_[taken_++];
}

void ReplyQueue::written() {
    std::function<void()> room;
    {
        std::lock_guard lock(mu_);
        for (; taken_ > 0 && !pieces_.empty(); --taken_) {
            queuedBytes_ -= pieces_.front().bytes.size();
            if (pieces_.front().kind == Piece::Body && spare_.size() < maxSpareBuffers) {
                spare_.push_back(std::move(pieces_.front().bytes));
                spare_.back().clear();
            }
            pieces_.pop_front();
        }
        taken_ = 0;
        // Half drained: the giver goes on while the rest is written.
        room = takeRoomLocked(queuedBytes_ <= highWater / 2);
    }
    if (room) room();
}

void ReplyQueue::writeFailed() {
    std::function<void()> room;
    {
        std::lock_guard lock(mu_);
        pieces_.clear();
        queuedBytes_ = 0;
        taken_ = 0;
        writing_ = false;
        failLocked();
        room = takeRoomLocked(true);
    }
    if (room) room();
}

void ReplyQueue::fail() {
    std::function<void()> room;
    {
        std::lock_guard lock(mu_);
        failLocked();
        room = takeRoomLocked(true);
    }
    if (room) room();
}

bool ReplyQueue::failLocked() {
    failed_ = true;
    return false;
}

std::function<void()> ReplyQueue::takeRoomLocked(bool due) {
    if (!due || !room_) return nullptr;
    return std::exchange(room_, nullptr);
}

bool ReplyQueue::complete() const {
    std::lock_guard lock(mu_);
    return ended_ && !failed_;
}

}  // namespace borvant::bridge
