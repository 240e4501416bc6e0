#pragma once
// An answer given piece by piece (by the relay, on the exchanges' strand) to the connection
// that writes it. The giving side is a ReplyWriter whose calls never wait: past the high-water
// mark it is asked to hold on until the caller has taken more. The connection takes the
// pieces in order on its own thread and tells when each one went out. Knows nothing of
// sockets or of the HTTP library, so that it can be tried on its own.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/http_message.h"

namespace borvant::bridge {

class ReplyQueue final : public ReplyWriter {
public:
    // A relay keeps at most about this much of its body waiting for a slow caller; it holds
    // on beyond it, so memory stays flat however big the body.
    static constexpr std::size_t highWater = 256 * 1024;
    // Small pieces join the last waiting one up to this size: fewer, larger writes.
    static constexpr std::size_t joinedPieceLimit = 128 * 1024;

    struct Piece {
        enum Kind { Whole, Head, Body, End };
        explicit Piece(Kind k) : kind(k) {}
        Kind kind;
        int status = 0;   // Head
        Fields fields;    // Head
        std::string bytes;  // Body
        Reply reply;      // Whole
    };

    // `wake` asks the connection's thread to take pieces (see next()); it is called with the
    // queue locked, so it must only schedule that, never take pieces itself.
    explicit ReplyQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

    // ---- the giving side ----
    bool begin(int status, const Fields& fields) override;
    bool write(std::string_view bytes) override;
    bool end() override;
    bool send(const Reply& reply) override;
    bool waitForRoom(std::function<void()> room) override;
    bool cancelled() const override;
    void finish() override;

    // ---- the connection's side ----
    // Before a request goes to the handler. No body goes with the answer to a HEAD request.
    void startAnswer(bool headRequest);
    // The piece to write next, which stays in place until written() or writeFailed();
    // nothing when none waits (the next piece given, or the finish, wakes the connection).
    // `finished` is set, once, when the giver has finished and nothing more will come.
    Piece* next(bool& finished);
    // The piece given after those taken, if it is of this kind, taken too, so that one write
    // carries them all (a small answer's head, body and end go out as one packet).
    Piece* alsoNext(Piece::Kind kind);
    // The pieces taken have gone out.
    void written();
    void writeFailed();
    // The answer can go no further (the connection broke): the giver's next call learns it.
    void fail();
    // The giver ended the answer and nothing failed.
    bool complete() const;

private:
    bool enqueue(Piece piece);
    void wakeLocked();
    bool failLocked();
    // The giver's room callback, taken when it is due: call it once the lock is released.
    std::function<void()> takeRoomLocked(bool force);

    std::function<void()> wake_;
    mutable std::mutex mu_;
    std::function<void()> room_;       // the giver waits for room
    std::deque<Piece> pieces_;         // a deque keeps the front in place while more are added
    std::vector<std::string> spare_;   // emptied body buffers, kept for this answer's next pieces
    std::size_t queuedBytes_ = 0;
    std::size_t taken_ = 0;            // pieces at the front being written, which must not change
    bool writing_ = false;             // the connection has been woken and not yet run dry
    bool failed_ = false;
    bool ended_ = false;
    bool finished_ = false;
    bool finishTold_ = false;
    bool headRequest_ = false;
    std::optional<std::uint64_t> declared_;   // the body's declared length, when it has one
    std::uint64_t bodyBytes_ = 0;             // body bytes given
};

}  // namespace borvant::bridge
