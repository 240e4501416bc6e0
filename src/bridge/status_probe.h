#pragma once
// The probe of a running bridge: is it answering /status?
#include <chrono>

namespace borvant::bridge {

// GET /status from 127.0.0.1:port with `limit` for the whole exchange: true on status 200.
bool probeStatus(int port, std::chrono::milliseconds limit);

}  // namespace borvant::bridge
