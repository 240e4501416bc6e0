// The /api/ relay to an HTTPS origin on loopback (Linux): which certificates it trusts, and
// that it reads them once per server and resumes its TLS sessions. The test authorities and
// certificates are made for each test with the openssl program; the origin is Python's
// http.server in TLS, started by the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "support/temp_folder.h"

extern char** environ;

namespace borvant::bridge::testing {
namespace {

using testing_support::TempFolder;

// Answers every GET with a fixed body and, in X-Tls-Session-Reused, whether the connection's
// TLS session was resumed. HTTP/1.0 closes each connection after its answer, so every relay
// makes a TLS connection of its own. Each handshake runs in its connection's thread, so that
// a refused one holds up no other. It prints its port once it listens, and ends when its
// input closes (the test has ended or died).
const char* const originScript = R"(
import http.server, os, ssl, sys, threading
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def do_GET(self):
        body = b"quote over tls"
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Tls-Session-Reused", "1" if self.connection.session_reused else "0")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, address):
        pass  # a client that refused the certificate
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server = Server(("127.0.0.1", 0), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// The origin in its own process, listening once it is made (port() is 0 if it could not start).
class TlsOrigin {
public:
    TlsOrigin(const std::string& certificate, const std::string& key) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> args{BORVANT_PYTHON3, "-c", originScript, certificate, key};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, BORVANT_PYTHON3, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        port_ = readPort();
    }
    ~TlsOrigin() {
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    TlsOrigin(const TlsOrigin&) = delete;
    TlsOrigin& operator=(const TlsOrigin&) = delete;

    int port() const { return port_; }
    std::string base() const { return "https://localhost:" + std::to_string(port_); }

private:
    // The line it prints once it listens; 0 if it ended first or said nothing in time.
    int readPort() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (line.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{output_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return 0;
            char bytes[64];
            ssize_t n = read(output_, bytes, sizeof bytes);
            if (n <= 0) return 0;
            line.append(bytes, std::size_t(n));
        }
        return std::atoi(line.c_str());
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int port_ = 0;
};

// Two authorities and the origin certificates the cases need, made fresh in the test's folder.
class TestAuthorities {
public:
    TestAuthorities() {
        ok_ = authority("trusted") && authority("stranger") &&
              certificate("origin", "trusted", "localhost") &&
              certificate("origin-of-stranger", "stranger", "localhost") &&
              certificate("other-host", "trusted", "elsewhere.test");
    }
    bool ok() const { return ok_; }
    std::string pem(const std::string& name) const { return folder_.text(name + ".pem"); }
    std::string key(const std::string& name) const { return folder_.text(name + ".key"); }
    std::string path(const std::string& name) const { return folder_.text(name); }
    std::string read(const std::string& name) const { return folder_.read(name); }
    void write(const std::string& name, const std::string& bytes) const { folder_.write(name, bytes); }

private:
    bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }
    bool authority(const std::string& name) {
        return run(std::string(BORVANT_OPENSSL) + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2" +
                   " -subj '/CN=Borvant test authority " + name + "' -keyout " + key(name) + " -out " + pem(name));
    }
    bool certificate(const std::string& name, const std::string& by, const std::string& host) {
        write(name + ".ext", "subjectAltName=DNS:" + host + "\n");
        return run(std::string(BORVANT_OPENSSL) + " req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes" +
                   " -subj '/CN=" + host + "' -keyout " + key(name) + " -out " + path(name + ".csr")) &&
               run(std::string(BORVANT_OPENSSL) + " x509 -req -in " + path(name + ".csr") + " -CA " + pem(by) +
                   " -CAkey " + key(by) + " -CAcreateserial -days 2 -extfile " + path(name + ".ext") + " -out " + pem(name));
    }

    TempFolder folder_;
    bool ok_ = false;
};

// A bridge that trusts the "trusted" authority alone, through SSL_CERT_FILE set for this
// process while the test runs.
class RelayTlsTest : public BridgeTest {
protected:
    void SetUp() override {
        if (const char* before = std::getenv("SSL_CERT_FILE")) trustBefore_ = before;
        ASSERT_TRUE(authorities_.ok()) << "the openssl program could not make the test certificates";
        authorities_.write("trust.pem", authorities_.read("trusted.pem"));
        setenv("SSL_CERT_FILE", authorities_.path("trust.pem").c_str(), 1);
        BridgeTest::SetUp();
    }
    void TearDown() override {
        BridgeTest::TearDown();
        if (trustBefore_) setenv("SSL_CERT_FILE", trustBefore_->c_str(), 1);
        else unsetenv("SSL_CERT_FILE");
    }
    // A TLS handshake with a Python origin on a loaded machine may take longer than the short
    // test limit.
    Settings settings() override {
        Settings s = testSettings();
        s.limits.exchange = 15s;
        return s;
    }
    // Replaces the trusted file whole, as a package update would.
    void trustOnly(const std::string& authority) {
        authorities_.write("trust.pem.new", authorities_.read(authority + ".pem"));
        std::filesystem::rename(authorities_.path("trust.pem.new"), authorities_.path("trust.pem"));
    }

    TestAuthorities authorities_;
    std::optional<std::string> trustBefore_;
};

const std::string failureAnswer = "{\"error\":\"request failed\"}\n";

TEST_F(RelayTlsTest, RelaysOnlyFromAnOriginWhoseCertificateTheTrustedAuthoritySignedForItsName) {
    struct Case {
        const char* name;
        const char* certificate;
        int status;
        std::string body;
    } cases[] = {
        {"signed by the trusted authority for localhost", "origin", 200, "quote over tls"},
        {"signed by an authority not trusted", "origin-of-stranger", 500, failureAnswer},
        {"signed by the trusted authority for another host", "other-host", 500, failureAnswer},
    };
    for (const Case& c : cases) {
        TlsOrigin origin(authorities_.pem(c.certificate), authorities_.key(c.certificate));
        ASSERT_NE(origin.port(), 0) << c.name << ": the origin did not start";
        auto r = get("/api/?site=" + escaped(origin.base() + "/q"));
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << log_.all();
        EXPECT_EQ(r.body, c.body) << c.name;
        EXPECT_EQ(log_.contains("Bridge request failed: "), c.status == 500) << c.name << "\n" << log_.all();
        // Refused for its certificate, not for a fault of the test's origin.
        if (c.status == 500) {
            EXPECT_TRUE(log_.contains("certificate")) << c.name << "\n" << log_.all();
        }
        log_.clear();
    }
}

TEST_F(RelayTlsTest, ReadsTheTrustedCertificatesOncePerServerAndResumesItsSessions) {
    TlsOrigin origin(authorities_.pem("origin"), authorities_.key("origin"));
    ASSERT_NE(origin.port(), 0) << "the origin did not start";
    auto relay = [this](const TlsOrigin& to, const char* path) {
        return get("/api/?site=" + escaped(to.base() + path));
    };

    auto first = relay(origin, "/q");
    ASSERT_EQ(first.status, 200) << log_.all();
    EXPECT_EQ(first.header("X-Tls-Session-Reused"), "0");
    // From here the file trusts another authority alone: the running server trusts what it
    // read at its first TLS connection.
    trustOnly("stranger");

    // While a relay to a plain origin holds the connection handle that made the first
    // connection, the next one is made by a handle that has not met this origin: it resumes
    // the session only through what the handles share.
    OriginServer held([](const OriginRequest&, OriginConnection& c, OriginServer& self) {
        self.waitForGate(30s);
        c.write(answer(200, {}, "held"));
    });
    auto holding = std::async(std::launch::async, [&] { return get("/api/?site=" + escaped(held.base() + "/q")); });
    ASSERT_TRUE(held.waitForRequests(1, 20s));
    auto second = relay(origin, "/q");
    EXPECT_EQ(second.status, 200) << log_.all();
    EXPECT_EQ(second.body, "quote over tls");
    EXPECT_EQ(second.header("X-Tls-Session-Reused"), "1");
    held.openGate();
    EXPECT_EQ(holding.get().body, "held");

    // An origin it has no session with: a whole handshake, its certificate checked against
    // the certificates read before the file changed.
    TlsOrigin other(authorities_.pem("origin"), authorities_.key("origin"));
    ASSERT_NE(other.port(), 0) << "the other origin did not start";
    auto fresh = relay(other, "/q");
    EXPECT_EQ(fresh.status, 200) << log_.all();
    EXPECT_EQ(fresh.header("X-Tls-Session-Reused"), "0");
    (void)bridge_->stop();

    // A server started now reads the file as it is, and trusts the origin no more.
    bridge_ = std::make_unique<Bridge>(settings(), testServices(log_));
    ASSERT_EQ(bridge_->start(), "加速器启动成功");
    port_ = bridge_->listeningPort();
    auto later = relay(other, "/q");
    EXPECT_EQ(later.status, 500) << log_.all();
    EXPECT_EQ(later.body, failureAnswer);
}

}  // namespace
}  // namespace borvant::bridge::testing
