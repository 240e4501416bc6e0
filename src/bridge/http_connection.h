#pragma once
// One connection of the bridge's server: it reads a request, answers it (at once, or later
// through a reply queue) and writes the answer, then waits for the next request.
// The HTTP library is used only in http_connection.cpp.
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "bridge/connection_registry.h"
#include "platform/net/http_exchange.h"

namespace borvant::bridge {

// Serves the accepted socket on its own strand until it closes, its relays through the
// exchanges of the same loop; the connection keeps the registry for as long as it lives.
std::shared_ptr<ConnectionControl> serveConnection(const std::shared_ptr<ConnectionRegistry>& registry,
                                                   boost::asio::ip::tcp::socket socket,
                                                   platform::HttpExchanges& exchanges);

}  // namespace borvant::bridge
