#include "bridge/status_probe.h"

#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace borvant::bridge {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// A head is read whole before its status counts; the bridge's own heads are far smaller.
constexpr std::size_t headLimit = 64 * 1024;

// "HTTP/1.x 200 ..." on the first line.
bool isStatus200(std::string_view head) {
    return head.size() >= 13 && head.substr(0, 7) == "HTTP/1." && head[7] >= '0' && head[7] <= '9' &&
           head.substr(8, 5) == " 200 ";
}

}  // namespace

bool probeStatus(int port, std::chrono::milliseconds limit) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    asio::steady_timer deadline(ioc);
    const std::string request = "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    std::string head;
    bool ok = false;

    // One deadline for connect, send and receive together: when it passes the socket closes,
    // which ends whichever step is waiting.
    deadline.expires_after(limit);
    deadline.async_wait([&](error_code ec) {
        if (!ec) socket.close();
    });
    auto finish = [&] {
        deadline.cancel();
        error_code ignored;
        socket.close(ignored);
    };
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
    socket.async_connect(endpoint, [&](error_code ec) {
        if (ec) return finish();
        asio::async_write(socket, asio::buffer(request), [&](error_code ec2, std::size_t) {
            if (ec2) return finish();
            // Only the head is read; the body is left unread.
            asio::async_read_until(socket, asio::dynamic_buffer(head, headLimit), "\r\n\r\n",
                                   [&](error_code ec3, std::size_t) {
                                       ok = !ec3 && isStatus200(head);
                                       finish();
                                   });
        });
    });
    ioc.run();
    return ok;
}

}  // namespace borvant::bridge
