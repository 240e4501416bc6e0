#pragma once
// An answer given piece by piece by a worker thread to the connection that writes it. The
// worker side is a ReplyWriter whose calls wait while the caller receives; the connection
// takes the pieces in order on its own thread and tells when each one went out. Knows
// nothing of sockets or of the HTTP library, so that it can be tried on its own.
#include <condition_variable>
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
    // A relay keeps at most this much of its body waiting for a slow caller; the worker
    // waits beyond it, so memory stays flat however big the body.
    static constexpr std::size_t highWater = 1024 * 1024;
    // Small pieces join the last waiting one up to this size: fewer, larger writes.
    static constexpr std::size_t joinedPieceLimit = 256 * 1024;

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

    // ---- the worker's side ----
    bool begin(int status, const Fields& fields) override;
    bool write(std::string_view bytes) override;
    bool end() override;
    bool send(const Reply& reply) override;
    bool cancelled() const override;
    // The worker gave neither a head nor a whole answer, and the answer has not failed.
    bool nothingGiven() const;

    // ---- the connection's side ----
    // Before a request goes to a worker. No body goes with the answer to a HEAD request.
    void startAnswer(bool headRequest);
    // The piece to write next, which stays in place until written() or writeFailed();
    // nothing when none waits (the next piece given wakes the connection again).
    Piece* next();
    void written();
    void writeFailed();
    // The answer can go no further (the connection broke): the worker's next call learns it.
    void fail();
    // The worker ended the answer and nothing failed.
    bool complete() const;

    // The Content-Length among the fields: nothing when there is none, and no value (an
    // error) when it is not one decimal number.
    static std::optional<std::optional<std::uint64_t>> declaredLength(const Fields& fields);

private:
    bool enqueue(Piece piece, bool waitForAll);
    bool failLocked();

    std::function<void()> wake_;
    mutable std::mutex mu_;
    std::condition_variable written_;
    std::deque<Piece> pieces_;         // a deque keeps the front in place while more are added
    std::vector<std::string> spare_;   // emptied body buffers, kept for the next pieces
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;             // the connection has been woken and not yet run dry
    bool failed_ = false;
    bool ended_ = false;
    bool begun_ = false;                      // the worker gave a head or a whole answer
    bool headRequest_ = false;
    std::optional<std::uint64_t> declared_;   // the body's declared length, when it has one
    std::uint64_t bodyBytes_ = 0;             // body bytes the worker gave
};

}  // namespace borvant::bridge
