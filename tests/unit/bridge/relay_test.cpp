// The /api/ relay over real loopback HTTP: a client of the tests' own asks the bridge, which
// fetches from an origin server of the tests' own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <iostream>
#include <thread>

#include <zlib.h>

#include "bridge/http_server.h"
#include "bridge/routes.h"
#include "bridge_fixture.h"
#include "platform/net/origin_address.h"
#include "support/eventually.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace borvant::bridge::testing {
namespace {

// The user agent expected for hosts without a rule of their own, among them the localhost origins
// of these tests.
const std::string desktopAgent = shippedSettings().defaultUserAgent;

// Builds the target as a page would. Both values are escaped, since a site's own "?", "&" and "="
// would otherwise split the outer query. An absent par leaves the field out, while an empty one
// sends "&par="; the join table tests both.
std::string api(std::string_view site, std::optional<std::string_view> par = std::nullopt) {
    std::string target = "/api/?site=" + escaped(site);
    if (par) target += "&par=" + escaped(*par);
    return target;
}

// A port that nothing listens on.
int closedPort() {
    // The server is destroyed on return, which frees its port after the number has been read. The
    // number stays unused only as long as no other program is given it, so callers should use it
    // soon.
    OriginServer probe([](const OriginRequest&, OriginConnection&, OriginServer&) {});
    return probe.port();
}

// Serves /hop/N as a redirect to /hop/N-1 and /hop/0 as the end of the chain.
void redirectChain(const OriginRequest& r, OriginConnection& c, OriginServer&) {
    std::string path = r.path();
    if (path.rfind("/hop/", 0) != 0) {
        c.write(answer(200, {}, "other"));
        return;
    }
    int n = std::stoi(path.substr(5));
    if (n == 0) c.write(answer(200, {{"Content-Type", "text/plain"}}, "arrived"));
    else c.write(answer(302, {{"Location", std::to_string(n - 1)}}, ""));
}

#ifdef _WIN32
// Wine's WinHTTP, unlike Windows', reads a chunked body cut short, or one with a malformed
// chunk size, as ended: the relay cannot tell such a body from a whole one there.
bool underWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}
#else
bool underWine() { return false; }
#endif

using RelayTest = BridgeTest;

TEST_F(RelayTest, RelaysTheAnswerWithoutItsFramingHeadersAndWithAnyOrigin) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) {
        // The headers fall into groups: framing rules to be dropped in any letter case, a
        // cross-origin header to be replaced, ordinary ones to be kept, and connection headers to
        // be dropped. X-Hop belongs to the last group just because the Connection line names it.
        c.write(answer(200,
                       {{"X-Frame-Options", "DENY"},
                        {"Content-Security-Policy", "frame-ancestors 'none'"},
                        {"frame-options", "deny"},
                        {"X-Content-Security-Policy", "sandbox"},
                        {"Access-Control-Allow-Origin", "https://only.test"},
                        {"Content-Type", "text/html; charset=gbk"},
                        {"X-Quote", "600000"},
                        {"Set-Cookie", "a=1"},
                        // hop-by-hop: about the origin's connection, not the answer
                        {"Keep-Alive", "timeout=5"},
                        {"Connection", "X-Hop"},
                        {"X-Hop", "origin only"}},
                       "<p>quote</p>"));
    });
    auto r = get(api(origin.base() + "/q"), {{"Origin", "https://borvant.example"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.body, "<p>quote</p>");
    for (const char* stripped : {"X-Frame-Options", "Content-Security-Policy", "Frame-Options", "X-Content-Security-Policy"})
        EXPECT_EQ(r.count(stripped), 0) << stripped;
    // Exactly one, because browsers reject an answer with two of these headers: the origin's own
    // value has to be replaced, not joined by a second.
    EXPECT_EQ(r.count("Access-Control-Allow-Origin"), 1);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.count("Content-Type"), 1);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=gbk");
    EXPECT_EQ(r.header("Access-Control-Allow-Private-Network"), "true");
    EXPECT_EQ(r.header("X-Quote"), "600000");
    EXPECT_EQ(r.header("Set-Cookie"), "a=1");
    // The 12 bytes of "<p>quote</p>": 3 + 5 + 4.
    EXPECT_EQ(r.header("Content-Length"), "12");
    for (const char* hop : {"Keep-Alive", "X-Hop"}) EXPECT_EQ(r.count(hop), 0) << hop;
    EXPECT_NE(r.header("Connection"), "close");  // the origin's "close" was for its own connection
}

// An error status from the origin is still an answer, so it is passed on with its body and
// headers. The bridge's own 500 and its log line are kept for fetches that bring no usable answer.
TEST_F(RelayTest, RelaysAnErrorStatusOfTheOriginUnchanged) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) {
        c.write(answer(503, {{"Retry-After", "5"}}, "busy"));
    });
    auto r = get(api(origin.base() + "/q"));
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "busy");
    EXPECT_EQ(r.header("Retry-After"), "5");
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");  // the origin set none
    EXPECT_FALSE(log_.contains("Bridge request failed")) << log_.all();
}

TEST_F(RelayTest, SendsItsOwnRequestHeadersAndNothingOfTheCallers) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) { c.write(answer(200, {}, "ok")); });
    std::string site = origin.base() + "/data?code=600000";
    auto r = get(api(site), {{"Origin", "https://borvant.example"},
                             {"Cookie", "session=secret"},
                             {"Authorization", "Bearer x"},
                             {"X-Custom", "y"}});
    ASSERT_EQ(r.status, 200);
    auto requests = origin.requests();
    // Checked before the reference below is bound to element 0, which must exist; it also shows
    // that one call causes one fetch.
    ASSERT_EQ(requests.size(), 1u);
    const OriginRequest& sent = requests[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/data?code=600000");
    EXPECT_EQ(sent.header("Host"), "localhost");  // the host alone, without its port
    EXPECT_EQ(sent.header("User-Agent"), desktopAgent);
    EXPECT_EQ(sent.header("X-Borvant-App"), "Borvant");
    // The whole site address, query included, goes out as the Referer in place of the caller's.
    EXPECT_EQ(sent.header("Referer"), site);
    EXPECT_EQ(sent.header("Accept"), "application/json, text/plain, */*");
    // The caller's cookies and credentials were meant for the bridge's address, so none of them
    // may reach a site that the caller merely names.
    for (const char* never : {"Cookie", "Authorization", "X-Custom", "Origin"}) EXPECT_EQ(sent.count(never), 0) << never;
}

// The joining sign depends on the site: "?" if it has no query yet, "&" if it has one. A leading
// "?" of par is dropped first, so "/q?x=1" with "?a=1" gives "/q?x=1&a=1" and not a second
// question mark.
TEST_F(RelayTest, JoinsParToTheSiteByTheJoinTable) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) { c.write(answer(200, {}, "")); });
    struct Case {
        const char* site;
        std::optional<std::string> par;
        const char* target;
    } cases[] = {
        {"/q", "a=1", "/q?a=1"},
        {"/q?x=1", "a=1", "/q?x=1&a=1"},
        {"/q", "?a=1", "/q?a=1"},
        {"/q?x=1", "?a=1", "/q?x=1&a=1"},
        {"/q", "", "/q"},         // empty: the site alone
        {"/q", std::nullopt, "/q"},
        {"/q", "%zz", "/q?"},     // a par that does not decode counts as empty, yet is joined
        {"/q", "a=x+y", "/q?a=x%20y"},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        auto r = get(api(origin.base() + c.site, c.par));
        ASSERT_EQ(r.status, 200) << c.site << " " << c.par.value_or("-");
        auto requests = origin.requests();
        // The origin's list grows over the rows, so the running count proves one fetch per row and
        // back() is this row's.
        ASSERT_EQ(requests.size(), ++n);
        EXPECT_EQ(requests.back().target, c.target) << c.site << " " << c.par.value_or("-");
    }
}

TEST_F(RelayTest, APlusInTheSiteBecomesASpace) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) { c.write(answer(200, {}, "")); });
    // The page escapes the "+", so it is still there after the form's own decoding.
    ASSERT_EQ(get(api(origin.base() + "/q?k=a+b")).status, 200);
    // Checked first because the next line indexes element 0.
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0].target, "/q?k=a%20b");
}

TEST_F(RelayTest, AnswersEachFailureWithItsStatusAndErrorText) {
    // Used in the "connection refused" row: localhost passes the domain check there, and the
    // connection itself is what fails.
    int nowhere = closedPort();
    struct Case {
        const char* name;
        std::string target;
        Headers headers;
        int status;
        const char* body;
        bool crossOrigin;  // the accepted request's cross-origin headers stay
    } cases[] = {
        {"origin refused", api("http://localhost/"), {{"Origin", "https://evil.test"}}, 403,
         "{\"error\":\"origin not allowed\"}\n", false},
        {"site absent", "/api/?par=a%3D1", {}, 400, "{\"error\":\"missing site\"}\n", true},
        {"site empty", "/api/?site=&par=1", {}, 400, "{\"error\":\"missing site\"}\n", true},
        {"port not a number", api("http://localhost:abc/"), {}, 400, "{\"error\":\"invalid site url\"}\n", true},
        {"colon in first segment", api("1a:b"), {}, 400, "{\"error\":\"invalid site url\"}\n", true},
        {"user-info", api("http://user@push2.eastmoney.com/"), {}, 400, "{\"error\":\"invalid site url\"}\n", true},
        {"outside the domains", api("http://evil.test/"), {}, 403, "{\"error\":\"forbidden domain\"}\n", true},
        {"without scheme", api("push2.eastmoney.com/api"), {}, 403, "{\"error\":\"forbidden domain\"}\n", true},
        {"look-alike", api("http://evileastmoney.com/"), {}, 403, "{\"error\":\"forbidden domain\"}\n", true},
        {"upper case", api("http://Push2.Eastmoney.com/"), {}, 403, "{\"error\":\"forbidden domain\"}\n", true},
        {"site escape broken", "/api/?site=%25zz", {}, 403, "{\"error\":\"forbidden domain\"}\n", true},
        {"connection refused", api("http://localhost:" + std::to_string(nowhere) + "/"), {}, 500,
         "{\"error\":\"request failed\"}\n", true},
        {"scheme not spoken", api("ftp://localhost/x"), {}, 500, "{\"error\":\"request failed\"}\n", true},
    };
    for (const Case& c : cases) {
        auto r = get(c.target, c.headers);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << c.name;
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.name;
        // A refused origin gets no cross-origin headers, so the browser keeps the answer from the
        // page. The later failures carry them, so an accepted page can read the error text.
        EXPECT_EQ(r.count("Access-Control-Allow-Origin"), c.crossOrigin ? 1 : 0) << c.name;
        EXPECT_EQ(r.count("Access-Control-Allow-Private-Network"), c.crossOrigin ? 1 : 0) << c.name;
        // Comparing the two booleans tests both directions: a 500 must be logged, and a refusal
        // must not be.
        EXPECT_EQ(log_.contains("Bridge request failed: "), c.status == 500) << c.name << "\n" << log_.all();
        // Without this, the line logged for one row would still be found in the next.
        log_.clear();
    }
}

// The failure answer shows the header as it is set when the request is accepted: Origin first,
// else the whole Referer with its path, else "*". A successful relay sends "*" instead, as the
// relaying test above checks.
TEST_F(RelayTest, CrossOriginHeaderNamesTheOriginOrTheRefererOrAnyone) {
    struct Case {
        Headers headers;
        const char* allowOrigin;
    } cases[] = {
        {{{"Origin", "https://borvant.example"}}, "https://borvant.example"},
        {{{"Referer", "https://m.borvant.example/page/1"}}, "https://m.borvant.example/page/1"},
        {{}, "*"},
    };
    for (const Case& c : cases) {
        auto r = get("/api/?par=1", c.headers);  // fails at "missing site", after the headers are set
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.allowOrigin);
    }
}

TEST_F(RelayTest, PreflightFromAnAllowedOriginAndFromARefusedOne) {
    // "x" has no scheme and would be refused in a GET. The 204 thus shows that a preflight is
    // answered from its origin alone, before the site is looked at.
    ClientRequest preflight;
    preflight.method = "OPTIONS";
    preflight.target = "/api/?site=x";
    preflight.headers = {{"Origin", "http://tools.borvant-data.example"}, {"Access-Control-Request-Method", "POST"}};
    auto allowed = fetch(port_, preflight);
    EXPECT_EQ(allowed.status, 204);
    EXPECT_EQ(allowed.body, "");
    EXPECT_EQ(allowed.header("Access-Control-Allow-Origin"), "http://tools.borvant-data.example");
    EXPECT_EQ(allowed.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(allowed.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(allowed.header("Access-Control-Max-Age"), "86400");
    EXPECT_EQ(allowed.header("Access-Control-Allow-Private-Network"), "true");

    // The allowed name stands at the front of a longer host name. A check that merely looked for a
    // matching beginning would let it through.
    preflight.headers = {{"Origin", "http://tools.borvant-data.example.evil.test"}};
    auto refused = fetch(port_, preflight);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "{\"error\":\"origin not allowed\"}\n");
    // The refusal must not list any methods either, or it would partly look like a granted
    // preflight.
    EXPECT_EQ(refused.count("Access-Control-Allow-Methods"), 0);
}

TEST_F(RelayTest, ServesProgramsWithoutOriginAndPagesWithAnAllowedReferer) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) { c.write(answer(200, {}, "data")); });
    // Two callers that send no Origin: a program with no headers of that kind at all, and a page
    // known only by its Referer. Both must be served.
    Headers cases[] = {{}, {{"Referer", "https://borvant.example/quote/600000"}}};
    for (const Headers& headers : cases) {
        auto r = get(api(origin.base() + "/q"), headers);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "data");
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    }
}

TEST_F(RelayTest, RefusesARequestNamingAnotherHostThanTheBridge) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) { c.write(answer(200, {}, "data")); });
    ClientRequest request;
    request.target = api(origin.base() + "/q");
    request.host = "rebound.evil.test:" + std::to_string(port_);
    auto refused = fetch(port_, request);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, "{\"error\":\"host not allowed\"}\n");
    request.host = "";
    EXPECT_EQ(fetch(port_, request).status, 403);
    EXPECT_TRUE(origin.requests().empty());

    request.host = "localhost:" + std::to_string(port_);
    EXPECT_EQ(fetch(port_, request).status, 200);
    // HTTP/1.0 may leave Host out: a request naming no name cannot be a rebound one.
    request.host = "";
    request.version = 10;
    auto old = fetch(port_, request);
    EXPECT_EQ(old.status, 200);
    EXPECT_EQ(old.body, "data");
}

// Heads an origin may send that a strict reader trips on: an interim 103 before the answer,
// a header line folded onto the next, a body longer than its declared length.
TEST_F(RelayTest, InterimHeadsFoldedLinesAndOverlongBodiesAreRelayedSoundly) {
    struct Case {
        const char* name;
        std::string sent;
        std::string body;      // what the caller gets
        const char* header;    // a header it gets, with its value
        const char* value;
        bool wineCannotTell = false;
    } cases[] = {
        {"103 Early Hints first",
         "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Quote: 1\r\nConnection: close\r\n\r\nok",
         "ok", "X-Quote", "1", true},
        {"a folded header line",
         "HTTP/1.1 200 OK\r\nX-Folded: first\r\n second\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
         "ok", "X-Folded", "first second", true},
        {"a body longer than declared",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nokAND MORE",
         "ok", "Content-Length", "2"},
    };
    for (const Case& c : cases) {
        OriginServer origin([&](const OriginRequest&, OriginConnection& conn, OriginServer&) { conn.write(c.sent); });
        auto r = get(api(origin.base() + "/odd"));
        if (c.wineCannotTell && underWine()) {
            // Wine's WinHTTP ends the head at a folded line and hands the rest on as the body; it
            // gives an interim head as the answer's, and will not read the next (the relay
            // then answers 500, as for any status that is not a final one).
            std::cout << "[ WINE     ] " << c.name << ": status " << r.status << ", " << r.body.size() << " bytes\n";
            continue;
        }
        EXPECT_EQ(r.status, 200) << c.name << "\n" << log_.all();
        EXPECT_TRUE(r.complete) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        EXPECT_EQ(r.header(c.header), c.value) << c.name;
        log_.clear();
    }
}

// Every answer carries a Date: the origin's when it sent one, else the bridge's own.
TEST_F(RelayTest, EveryAnswerHasADate) {
    OriginServer origin([](const OriginRequest& r, OriginConnection& c, OriginServer&) {
        if (r.path() == "/dated") c.write(answer(200, {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}}, "old"));
        else c.write(answer(200, {}, "new"));
    });
    auto imfDate = [](const std::string& d) {
        // "Sat, 02 Jan 2027 19:16:59 GMT"
        return d.size() == 29 && d[3] == ',' && d[4] == ' ' && d[7] == ' ' && d[11] == ' ' && d[16] == ' ' &&
               d[19] == ':' && d[22] == ':' && d.substr(25) == " GMT";
    };
    EXPECT_TRUE(imfDate(get("/status").header("Date"))) << get("/status").header("Date");
    EXPECT_TRUE(imfDate(get("/nowhere").header("Date")));
    auto fresh = get(api(origin.base() + "/fresh"));
    EXPECT_TRUE(imfDate(fresh.header("Date"))) << fresh.header("Date");
    EXPECT_EQ(fresh.count("Date"), 1);
    auto dated = get(api(origin.base() + "/dated"));
    EXPECT_EQ(dated.header("Date"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(dated.count("Date"), 1);
}

// A redirect status whose Location is empty names nowhere to go: it is relayed as it is.
TEST_F(RelayTest, ARedirectWithAnEmptyLocationIsRelayedAsItIs) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) {
        c.write("HTTP/1.1 302 Found\r\nLocation: \r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
    });
    auto r = get(api(origin.base() + "/nowhere"));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.body, "moved");
    EXPECT_EQ(origin.requests().size(), 1u);
}

TEST_F(RelayTest, FormBodyFieldsComeBeforeTheQuery) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) { c.write(answer(200, {}, "")); });
    const std::string site = origin.base() + "/from-body";
    // What a page's FormData makes: a file part named like a field is not a field.
    const std::string multipart =
        "------WebKitFormBoundaryq1\r\n"
        "Content-Disposition: form-data; name=\"site\"; filename=\"site.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\n" +
        origin.base() + "/from-file\r\n"
        "------WebKitFormBoundaryq1\r\n"
        "Content-Disposition: form-data; name=\"site\"\r\n\r\n" +
        site + "\r\n"
        "------WebKitFormBoundaryq1\r\n"
        "Content-Disposition: form-data; name=\"par\"\r\n\r\n"
        "code=600000\r\n"
        "------WebKitFormBoundaryq1--\r\n";
    // The query of each request names /from-query, so the path that the origin sees tells which
    // source won. The last three bodies yield no fields, through a wrong boundary, a missing one
    // or a type that is no form, and the query is used instead.
    struct Case {
        const char* contentType;
        std::string body;
        const char* fetched;
    } cases[] = {
        {"application/x-www-form-urlencoded", "site=" + escaped(site), "/from-body"},
        {"Application/X-WWW-Form-Urlencoded; charset=utf-8", "site=" + escaped(site), "/from-body"},
        {"multipart/form-data; boundary=----WebKitFormBoundaryq1", multipart, "/from-body?code=600000"},
        {"multipart/form-data; boundary=\"----WebKitFormBoundaryq1\"", multipart, "/from-body?code=600000"},
        {"multipart/form-data; boundary=other", multipart, "/from-query"},
        {"multipart/form-data", multipart, "/from-query"},
        {"application/json", "site=" + escaped(site), "/from-query"},
    };
    for (const Case& c : cases) {
        ClientRequest request;
        request.method = "POST";
        request.target = api(origin.base() + "/from-query");
        request.headers = {{"Content-Type", c.contentType}};
        request.body = c.body;
        ASSERT_EQ(fetch(port_, request).status, 200) << c.contentType;
        EXPECT_EQ(origin.requests().back().target, c.fetched) << c.contentType;
        // The form's POST ends at the bridge; the origin is asked with a GET.
        EXPECT_EQ(origin.requests().back().method, "GET");
    }
}

// However large the origin's head, the bridge answers and goes on serving. The framing lines
// it drops do not count; the lines it would relay are held to 64 KiB.
TEST_F(RelayTest, AnOversizedHeadOfTheOriginFailsTheRequestNotTheBridge) {
    // Just over 64 KiB, which is 65,536 bytes, in a single header.
    const std::string big(66000, 'v');
    // Each line is well under the limit, but the three folded ones form one header value of about
    // 90,000 bytes. A check made line by line would miss it.
    const std::string third(30000, 'w');
    struct Case {
        const char* name;
        std::string head;
    } cases[] = {
        {"one header of 66,000 bytes", "X-Big: " + big + "\r\n"},
        {"three folded lines of 30,000", "X-Folded: " + third + "\r\n " + third + "\r\n " + third + "\r\n"},
        {"many headers together", [&] {
             std::string lines;
             // 40 lines of a little over 2,000 bytes come to more than 80,000 together, though
             // each header is small.
             for (int i = 0; i < 40; ++i) lines += "X-Part-" + std::to_string(i) + ": " + std::string(2000, 'p') + "\r\n";
             return lines;
         }()},
    };
    for (const Case& c : cases) {
        OriginServer origin([&](const OriginRequest&, OriginConnection& conn, OriginServer&) {
            // Written by hand rather than through answer(), so that the head's bytes reach the
            // bridge exactly as the row gives them.
            conn.write("HTTP/1.1 200 OK\r\n" + c.head + "Content-Length: 2\r\nConnection: close\r\n\r\nok");
        });
        auto r = get(api(origin.base() + "/big-head"));
#ifdef _WIN32
        // WinHTTP reads the head itself: Windows refuses one over 64 KiB, Wine's leaves lines
        // out. Either way the caller gets a failure or a whole answer.
        EXPECT_TRUE(r.status == 500 || (r.status == 200 && r.complete)) << c.name << "\n" << log_.all();
#else
        EXPECT_EQ(r.status, 500) << c.name << "\n" << log_.all();
        EXPECT_EQ(r.body, "{\"error\":\"request failed\"}\n") << c.name;
        EXPECT_TRUE(log_.contains("Bridge request failed: ")) << c.name << "\n" << log_.all();
#endif
        // A fresh request after the failure, to show that the server still runs.
        EXPECT_EQ(get("/status").status, 200) << c.name;
        log_.clear();
    }
}

// The body arrives decoded from its chunks: the origin's length beside them is not its size,
// and a caller kept alive would read the rest as its next answer.
TEST_F(RelayTest, ALengthBesideATransferCodingIsNotRelayed) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) {
        // The chunks hold 6 + 5 = 11 bytes while the length beside them says 5. HTTP lets the
        // transfer coding win, so the body is "hello world".
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                "6\r\nhello \r\n5\r\nworld\r\n0\r\n\r\n");
    });
    auto r = get(api(origin.base() + "/both"));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.body, "hello world");
    // Either no length or the true one is fine here. A relayed 5 would make the caller stop after
    // "hello" and take the rest for the start of the next answer.
    EXPECT_NE(r.header("Content-Length"), "5");
}


// A coded answer of the origin, its length declared.
std::string codedAnswer(const char* coding, const std::string& body) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + coding +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The end of a body is a positive fact (its declared length reached, its last chunk, the end
// of its coding): an origin that closes short of it, or breaks its chunks, reaches the caller
// as a cut connection, never as a whole answer.
TEST_F(RelayTest, ABodyCutShortOrMisframedNeverPassesForAWholeOne) {
    const std::string packed = gzipped(std::string(200000, 'q'));
    const std::string packedPart = packed.substr(0, packed.size() / 2);
    auto hex = [](std::size_t n) {
        char text[20];
        std::snprintf(text, sizeof text, "%zx", n);
        return std::string(text);
    };
    struct Case {
        const char* name;
        std::string sent;  // the whole answer, after which the origin closes
        bool wineCannotTell;
    } cases[] = {
        {"a chunked body cut mid-way",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n64\r\nonly part of it", true},
        {"a chunked body cut between chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n", true},
        {"a malformed chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\nzz\r\nmore\r\n0\r\n\r\n", true},
        {"a Content-Length body cut short",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: application/json\r\n\r\n{\"q\":[1,2,3", false},
        {"a gzip body cut short of its Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(packed.size()) + "\r\n\r\n" +
             packedPart,
         false},
        {"a gzip body in chunks cut mid-way",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(packedPart.size()) +
             "\r\n" + packedPart + "\r\n",
         false},
        {"a gzip body that closes before its coding ends",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n" + packedPart, false},
        {"a gzip body followed by junk", codedAnswer("gzip", packed + "junk after the end"), false},
        {"a gzip body whose second member is cut", codedAnswer("gzip", packed + packedPart), false},
        {"a raw deflate body followed by a byte", codedAnswer("deflate", compressed("whole", -MAX_WBITS) + "x"), false},
        {"a zlib deflate body followed by a gzip member",
         codedAnswer("deflate", compressed("whole", MAX_WBITS) + gzipped("more")), false},
    };
    for (const Case& c : cases) {
        OriginServer origin([&](const OriginRequest&, OriginConnection& conn, OriginServer&) { conn.write(c.sent); });
        auto r = get(api(origin.base() + "/cut"));
        if (c.wineCannotTell && underWine()) {
            std::cout << "[ WINE     ] " << c.name << ": WinHTTP reads it as ended (" << r.body.size() << " bytes)\n";
            continue;
        }
        EXPECT_TRUE(r.status == 500 || (r.status == 200 && !r.complete))
            << c.name << ": status " << r.status << ", complete " << r.complete << ", " << r.body.size() << " bytes\n"
            << log_.all();
        EXPECT_TRUE(log_.contains("Bridge request failed: ")) << c.name << "\n" << log_.all();
        EXPECT_EQ(get("/status").status, 200) << c.name;
        log_.clear();
    }
}

// Lines no well-behaved origin sends: a bare CR inside a value (a caller that ends lines at a
// CR would read a header the filter drops), an empty name, a name with a space.
TEST_F(RelayTest, MalformedHeaderLinesOfTheOriginDoNotPassThrough) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) {
        c.write("HTTP/1.1 200 OK\r\n"
                "X-Note: a\rX-Frame-Options: DENY\r\n"
                ": no name\r\n"
                "Bad Name: spaced\r\n"
                "X-Kept: yes\r\n"
                "Content-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    // The raw bytes are needed: a client that parses the head could hide the very line ends that
    // this test is about.
    RawClient client(port_);
    // "Connection: close" makes the server end the connection after its answer, so the read below
    // returns then instead of lasting its full 5 seconds.
    ASSERT_TRUE(client.send("GET " + api(origin.base() + "/odd") + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(port_) + "\r\nConnection: close\r\n\r\n"));
    bool closed = false;
    std::string raw = client.readUntilClosed(5s, closed);
    std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << raw;
#ifndef _WIN32
    // (Wine's WinHTTP stops reading the origin's head at the line without a name.)
    EXPECT_NE(head.find("\r\nX-Kept: yes\r\n"), std::string::npos) << head;
#endif
    // Split as the most lenient reader would: at every CR and every LF.
    std::size_t start = 0;
    // Runs one step past the end so that the last line, which has no terminator in head, is
    // checked as well; the size test comes first and keeps that step from counting as a character.
    for (std::size_t i = 0; i <= head.size(); ++i) {
        if (i < head.size() && head[i] != '\r' && head[i] != '\n') continue;
        std::string line = head.substr(start, i - start);
        start = i + 1;
        // A regular CR LF pair is split twice and leaves an empty piece between its two
        // characters.
        if (line.empty()) continue;
        EXPECT_NE(line.front(), ':') << line;
        EXPECT_EQ(line.rfind("X-Frame-Options", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("Bad Name", 0), std::string::npos) << line;
    }
    for (std::size_t i = 0; i < head.size(); ++i)
        if (head[i] == '\r') {
            // With a CR as the last character this reads head[size()], which std::string defines
            // as a null character, so the check fails properly instead of reading out of bounds.
            EXPECT_EQ(head[i + 1], '\n') << "a bare CR at " << i;
        }
}

// Pages poll the same site again and again: the relay keeps its connection to the origin,
// and the next request, a redirect's next hop among them, goes over it.
TEST_F(RelayTest, KeepsTheOriginConnectionForTheNextRequest) {
    OriginServer origin(
        [](const OriginRequest& r, OriginConnection& c, OriginServer&) {
            if (r.path() == "/moved") {
                // The zero length is needed on a connection that stays open: without it the relay
                // could not tell where this answer ends and could not reuse the connection for
                // /quote.
                c.write("HTTP/1.1 302 Found\r\nLocation: /quote\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 9\r\n\r\n{\"q\":1.5}");
        },
        true);
    for (const char* path : {"/quote", "/quote", "/moved"}) {
        auto r = get(api(origin.base() + path));
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, "{\"q\":1.5}") << path;
    }
    // Two plain fetches, then /moved and the /quote it leads to: four requests, and the next line
    // wants them all on one connection.
    EXPECT_EQ(origin.requests().size(), 4u);
    EXPECT_EQ(origin.connectionsAccepted(), 1u);
}

// An origin that ends its connection after the answer says so in a Connection line, perhaps
// among others: the relay closes its side at once instead of keeping it for a next request
// (a client that reads only the first line keeps the origin's socket until its idle time-out).
TEST_F(RelayTest, ClosesTheOriginConnectionWhenTheAnswerSaysClose) {
    // The close stands alone, in a second Connection line, and as the second item of a list. A
    // reader of just the first line or the first item would miss it in the last two.
    for (const char* connection : {"Connection: close\r\n", "Connection: X-Hop\r\nConnection: close\r\n",
                                   "Connection: keep-alive, close\r\n"}) {
        // The pointer is captured by value and refers to a string literal, so it stays valid on
        // the origin's thread.
        OriginServer origin([connection](const OriginRequest&, OriginConnection& c, OriginServer&) {
            c.write(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n") + connection + "\r\nok");
        });
        auto r = get(api(origin.base() + "/q"));
        EXPECT_EQ(r.body, "ok") << connection;
        // The origin waits for the relay's side to close. The answer itself has arrived by then,
        // so the body check alone would not notice a connection that was kept.
        EXPECT_TRUE(origin.waitForClosedConnections(1, 10s)) << connection;
    }
}

TEST_F(RelayTest, FollowsUpToTenRedirects) {
    OriginServer origin(redirectChain);
    auto ten = get(api(origin.base() + "/hop/10"));
    EXPECT_EQ(ten.status, 200);
    EXPECT_EQ(ten.body, "arrived");
    EXPECT_EQ(ten.header("Content-Type"), "text/plain");
    // /hop/10 down to /hop/0 is eleven requests for ten redirects. This is checked before the
    // second chain, because the list keeps growing.
    EXPECT_EQ(origin.requests().size(), 11u);

    // One hop more than allowed: after ten redirects the relay stands at /hop/1, whose answer is
    // yet another redirect, and gives up there.
    auto eleven = get(api(origin.base() + "/hop/11"));
    EXPECT_EQ(eleven.status, 500);
    EXPECT_EQ(eleven.body, "{\"error\":\"request failed\"}\n");
    EXPECT_TRUE(log_.contains("stopped after 10 redirects")) << log_.all();
}

TEST_F(RelayTest, RefusesARedirectToAHostOutsideTheDomains) {
    OriginServer elsewhere([](const OriginRequest&, OriginConnection& c, OriginServer&) {
        c.write(answer(200, {}, "loopback secret"));
    });
    std::string outside = "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/secret";
    std::string inside = elsewhere.base() + "/fine";
    OriginServer origin([&](const OriginRequest& r, OriginConnection& c, OriginServer&) {
        c.write(answer(302, {{"Location", r.path() == "/away" ? outside : inside}}, ""));
    });

    auto refused = get(api(origin.base() + "/away"));
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body, "{\"error\":\"request failed\"}\n");
    // Not just withheld from the caller but never requested: the host has to be checked before
    // each hop, since an allowed site can send the relay anywhere.
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_TRUE(log_.contains("host outside the allowed domains")) << log_.all();

    // The counterpart: the same server is reached when the redirect uses its allowed name, so the
    // refusal above was not caused by a server that does not answer.
    auto followed = get(api(origin.base() + "/near"));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "loopback secret");
}

TEST_F(RelayTest, DecompressesAGzipAnswerAndDescribesTheBodySent) {
    std::string text;
    // 25 bytes in UTF-8, repeated 20,000 times, make 500,000 bytes.
    for (int i = 0; i < 20000; ++i) text += "600000,浦发银行,9.87;";
    std::string packed = gzipped(text);
    // Makes sure that the packed and the plain size are far apart, so that a mix-up of the two
    // lengths cannot pass unnoticed.
    ASSERT_LT(packed.size(), text.size() / 10);
    OriginServer origin([&](const OriginRequest&, OriginConnection& c, OriginServer&) {
        c.write(answer(200, {{"Content-Encoding", "gzip"}, {"Content-Type", "text/csv"}}, packed));
    });
    auto r = get(api(origin.base() + "/csv"));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.body.size(), text.size());
    // EXPECT_TRUE rather than EXPECT_EQ, so that a failure does not print both half-megabyte
    // texts.
    EXPECT_TRUE(r.body == text);
    // The body is sent unpacked; with this header left in, the caller would try to unpack it
    // again.
    EXPECT_EQ(r.count("Content-Encoding"), 0);
    // The length may be left out, as the unpacked size is not known when the head is sent, but if
    // it is there it must be the unpacked one.
    if (r.count("Content-Length")) {
        EXPECT_EQ(r.header("Content-Length"), std::to_string(text.size()));
    }
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_NE(origin.requests()[0].header("Accept-Encoding").find("gzip"), std::string::npos);
}

// However its coding is laid out, a whole coded body reaches the caller whole: gzip members
// one after another (as `cat a.gz b.gz` or pigz make them), and raw deflate, which has no
// trailer, at sizes around the decoder's 64 KiB pieces of output.
TEST_F(RelayTest, ACodedBodyArrivesWholeHoweverItsCodingIsLaidOut) {
    std::string first, second;
    for (int i = 0; i < 3000; ++i) first += "600000,浦发银行," + std::to_string(i) + ";";
    for (int i = 0; i < 3000; ++i) second += "600036,招商银行," + std::to_string(i) + ";";
    struct Case {
        std::string name;
        const char* coding;
        std::string coded;
        std::string text;
    } cases[] = {
        {"two gzip members", "gzip", gzipped(first) + gzipped(second), first + second},
        {"an empty gzip member, then another", "gzip", gzipped("") + gzipped(second), second},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (std::size_t size : {65536u, 131073u, 196608u, 196609u}) {
        const std::string zeros(size, '\0');
        all.push_back({"raw deflate of " + std::to_string(size) + " zero bytes", "deflate", compressed(zeros, -MAX_WBITS), zeros});
    }
    for (const Case& c : all) {
        OriginServer origin([&](const OriginRequest&, OriginConnection& conn, OriginServer&) {
            conn.write(answer(200, {{"Content-Encoding", c.coding}}, c.coded));
        });
        auto r = get(api(origin.base() + "/coded"));
        ASSERT_EQ(r.status, 200) << c.name << "\n" << log_.all();
        EXPECT_TRUE(r.complete) << c.name << "\n" << log_.all();
        EXPECT_EQ(r.body.size(), c.text.size()) << c.name;
        EXPECT_TRUE(r.body == c.text) << c.name;
        EXPECT_FALSE(log_.contains("Bridge request failed")) << c.name << "\n" << log_.all();
        log_.clear();
    }
}

// Fetches and answers with room to take long (a big body on a busy machine, an origin slower
// than the read limit): the exchange and write limits are not the subject here.
class LongExchangeTest : public BridgeTest {
protected:
    Settings settings() override {
        Settings s = testSettings();
        s.limits.exchange = 60s;
        s.limits.writeAnswer = 60s;
        return s;
    }
};

// A small coded body that decodes to far more than the bridge holds for a caller: decoding
// stops and goes on many times within one read of the origin, and what the caller gets is
// every byte once, in order.
TEST_F(LongExchangeTest, AFarExpandingGzipBodyIsDecodedWholeAsTheCallerTakesIt) {
#ifdef _WIN32
    const int blocks = 6;
#else
    const int blocks = 40;
#endif
    std::string text;
    for (int i = 0; i < blocks; ++i) text += std::string(1 << 20, 'z') + "block " + std::to_string(i) + "\n";
    const std::string packed = gzipped(text);
    ASSERT_LT(packed.size(), text.size() / 200);
    OriginServer origin([&](const OriginRequest&, OriginConnection& c, OriginServer&) {
        c.write(answer(200, {{"Content-Encoding", "gzip"}}, packed));
    });
    auto r = get(api(origin.base() + "/bomb"));
    ASSERT_EQ(r.status, 200) << log_.all();
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.body.size(), text.size());
    EXPECT_TRUE(r.body == text);
}

TEST_F(LongExchangeTest, StreamsBigBodiesWholeWithOrWithoutTheirLength) {
    // Far beyond what the bridge holds for a slow caller (256 KiB). Under Wine the tests' own
    // client and origin move well under a megabyte a second, so the body is smaller there.
#ifdef _WIN32
    const std::size_t size = 4u << 20;
#else
    // 12 MiB is 192 pieces of 65,536 bytes. Size must stay a multiple of the piece, because the
    // origin sends whole pieces until it reaches size.
    const std::size_t size = 12u << 20;
#endif
    std::string piece(65536, '\0');
    // A cycle of 23 letters divides no power of two, so data shifted by a buffer of such a size
    // does not match the pattern again.
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = char('a' + i % 23);
    for (bool withLength : {true, false}) {
        OriginServer origin([&](const OriginRequest&, OriginConnection& c, OriginServer&) {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
            // Without a length, the end of the connection is the only mark for the end of the
            // body.
            head += withLength ? "Content-Length: " + std::to_string(size) + "\r\n\r\n" : "Connection: close\r\n\r\n";
            // A failed write means that the relay has gone, and sending the rest would be
            // pointless.
            if (!c.write(head)) return;
            for (std::size_t sent = 0; sent < size; sent += piece.size())
                if (!c.write(piece)) return;
        });
        auto r = get(api(origin.base() + "/big"));
        ASSERT_EQ(r.status, 200) << withLength;
        EXPECT_TRUE(r.complete) << withLength;
        ASSERT_EQ(r.body.size(), size) << withLength;
        // The last piece is compared in place. Together with the size check it shows that the end
        // of the body arrived where it belongs.
        EXPECT_EQ(r.body.compare(size - piece.size(), piece.size(), piece), 0);
        if (withLength) {
            EXPECT_EQ(r.header("Content-Length"), std::to_string(size));
        } else {
            // The bridge does not know the length in advance either, and chunks let it mark the
            // end while the caller's connection stays open.
            EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
        }
    }
}

TEST_F(LongExchangeTest, ARequestSentDuringASlowAnswerHasTheWholeReadLimitAfterIt) {
    const auto slow = testSettings().limits.readRequest + 1s;
    OriginServer origin([&](const OriginRequest&, OriginConnection& c, OriginServer&) {
        std::this_thread::sleep_for(slow);
        c.write(answer(200, {{"Content-Type", "text/plain"}}, "slow answer"));
    });
    RawClient client(port_);
    // The next request begins before the slow answer and ends soon after it.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    ASSERT_TRUE(client.send("GET " + api(origin.base() + "/slow") + " HTTP/1.1\r\n" + host +
                            "\r\nGET /status HTTP/1.1\r\n" + host.substr(0, 2)));
    bool closed = false;
    std::string first = client.readUntil("slow answer", slow + 20s, closed);
    ASSERT_NE(first.find("slow answer"), std::string::npos) << first;
    // The rest of the next request is answered: it was not cut off at the first one's read limit.
    ASSERT_TRUE(client.send(host.substr(2) + "\r\n"));
    std::string second = client.readUntil("{\"ok\":true", 20s, closed);
    EXPECT_NE(second.find("{\"ok\":true"), std::string::npos) << "the next request was cut off: " << second;
}

// Once shut down, the server's thread ends at once: nothing a finished relay leaves behind
// (the fetches' timer, an origin connection kept for the next request) holds it until a
// limit passes, however long the limits are.
TEST(RelayShutdown, ServingEndsSoonAfterAShutdownThatFollowsARelay) {
    OriginServer origin(
        [](const OriginRequest&, OriginConnection& c, OriginServer&) {
            std::this_thread::sleep_for(500ms);  // past the first short timers of the fetch
            c.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nkept");
        },
        /*keepAlive=*/true);
    Settings settings = testSettings();
    // Every limit is far longer than the 5 seconds allowed at the end, so a timer or kept
    // connection that held the thread until its limit would be noticed.
    settings.limits.readRequest = settings.limits.writeAnswer = settings.limits.idle = 120s;
    settings.limits.exchange = 120s;
    CapturedLog log;
    auto logLine = [&log](std::string_view line) { log.add(line); };
    auto server = HttpServer::create(settings, std::make_shared<BridgeRoutes>(RelayContext{settings, logLine}, [](std::string) {}),
                                     logLine);
    // Shared with the callback, because the serving thread may still have to fulfil the promise
    // after this test has given up waiting and returned.
    auto ended = std::make_shared<std::promise<void>>();
    server->start([ended](const Result<void>&) { ended->set_value(); });
    int port = server->waitUntilListening();
    ASSERT_NE(port, 0);
    ClientRequest request;
    request.target = api(origin.base() + "/q");
    auto r = fetch(port, request);
    // A completed relay comes first, so that there is something to be left behind: the origin
    // keeps its connection open.
    EXPECT_EQ(r.body, "kept");
    ASSERT_TRUE(server->shutdown(2s).ok());
    // The test lets go of its own reference before it waits, so the thread has to end without help
    // from this side.
    server.reset();
    EXPECT_EQ(ended->get_future().wait_for(5s), std::future_status::ready)
        << "the server's thread still runs after its shutdown";
}

// Nothing of a server runs on once its shutdown has returned: its threads have ended and let
// go of its loops, their exchanges (WinHTTP's sessions on Windows) and its routes, so a process
// that exits next tears down nothing a thread of the server still uses. With an origin that
// closes its connection after the answer, and with one that keeps it for the next request.
TEST(RelayShutdown, NothingOfTheServerRunsOnOnceItsShutdownHasReturned) {
    for (const char* connection : {"Connection: close\r\n", ""}) {
        OriginServer origin(
            [connection](const OriginRequest&, OriginConnection& c, OriginServer&) {
                c.write(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n") + connection + "\r\nok");
            },
            /*keepAlive=*/*connection == '\0');
        Settings settings = testSettings();
        CapturedLog log;
        auto logLine = [&log](std::string_view line) { log.add(line); };
        auto routes = std::make_shared<BridgeRoutes>(RelayContext{settings, logLine}, [](std::string) {});
        std::weak_ptr<BridgeRoutes> heldRoutes = routes;
        auto server = HttpServer::create(settings, std::move(routes), logLine);
        std::atomic<bool> ended = false;
        server->start([&ended](const Result<void>&) { ended = true; });
        int port = server->waitUntilListening();
        ASSERT_NE(port, 0);
        ClientRequest request;
        request.target = api(origin.base() + "/q");
        EXPECT_EQ(fetch(port, request).body, "ok") << connection;
        ASSERT_TRUE(server->shutdown(10s).ok()) << log.all();
        EXPECT_TRUE(ended) << "the serving thread still runs after the shutdown returned; " << connection;
        server.reset();
        EXPECT_TRUE(heldRoutes.expired()) << "a thread of the server still holds its routes; " << connection;
    }
}

TEST_F(RelayTest, TheExchangeLimitCutsOffAStalledBody) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer& self) {
        // Promises 1,000 bytes and sends 10. The status line has then already gone to the caller,
        // so the bridge can no longer turn this into a 500 and has to show the failure by ending
        // the answer short.
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
        self.waitForGate(20s);
    });
    auto started = std::chrono::steady_clock::now();
    auto r = get(api(origin.base() + "/stall"));
    auto took = std::chrono::steady_clock::now() - started;
    // Lets the origin's handler finish now instead of after its 20 seconds.
    origin.openGate();
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.complete);  // cut off: a shortened body never passes for a whole one
    EXPECT_EQ(r.body, "0123456789");
    EXPECT_GE(took, testSettings().limits.exchange - 100ms);
    // Well below the gate's 20 seconds, so the cut must come from the exchange limit and not from
    // the origin ending.
    EXPECT_LT(took, 10s);
    EXPECT_TRUE(log_.contains("Bridge request failed: ")) << log_.all();
}

// One relay at a time, no write limit to speak of: a relay still in line when its exchange
// limit has passed since it came is answered then, not when a turn comes at last.
class OneRelayTest : public BridgeTest {
protected:
    Settings settings() override {
        Settings s = testSettings();
        s.capacity.relays = 1;
        s.limits.exchange = 2s;
        s.limits.writeAnswer = 60s;
        return s;
    }
};

TEST_F(OneRelayTest, ARelayStillInLineAtTheExchangeLimitIsAnsweredThen) {
    OriginServer origin([](const OriginRequest&, OriginConnection&, OriginServer& self) { self.waitForGate(30s); });
    // The first runs its whole limit; of the two in line meanwhile, the one whose turn comes
    // next runs its own whole limit, and the other is answered when its limit is up.
    auto first = std::async(std::launch::async, [&] { return get(api(origin.base() + "/first")); });
    ASSERT_TRUE(origin.waitForRequests(1, 10s));
    std::future<ClientResponse> inLine[2];
    for (auto& f : inLine) f = std::async(std::launch::async, [&] { return get(api(origin.base() + "/later")); });
    auto ready = [](std::future<ClientResponse>& f) { return f.wait_for(0s) == std::future_status::ready; };
    ASSERT_TRUE(testing_support::eventually([&] { return ready(inLine[0]) || ready(inLine[1]); }, 20s));
    int done = ready(inLine[0]) ? 0 : 1;
    EXPECT_FALSE(ready(inLine[1 - done])) << "the one given up waited for the other's turn to end";
    auto givenUp = inLine[done].get();
    EXPECT_EQ(givenUp.status, 500);
    EXPECT_EQ(givenUp.body, "{\"error\":\"request failed\"}\n");
    EXPECT_TRUE(log_.contains("no relay was free within the time limit")) << log_.all();
    EXPECT_EQ(first.get().status, 500);
    EXPECT_EQ(inLine[1 - done].get().status, 500);
    origin.openGate();
    EXPECT_EQ(origin.requests().size(), 2u) << "the one given up ran after all";
}

// Unlike with the stalled body, nothing has been sent to the caller yet when the limit passes, so
// a proper error answer is still possible.
TEST_F(RelayTest, TheExchangeLimitFailsAStalledHead) {
    OriginServer origin([](const OriginRequest&, OriginConnection&, OriginServer& self) { self.waitForGate(20s); });
    auto r = get(api(origin.base() + "/silent"));
    origin.openGate();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "{\"error\":\"request failed\"}\n");
    EXPECT_TRUE(log_.contains("timed out")) << log_.all();
}

TEST_F(RelayTest, AHeadRequestGetsTheHeadOnly) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) {
        c.write(answer(200, {{"X-Quote", "1"}}, "body that stays home"));
    });
    ClientRequest head;
    head.method = "HEAD";
    head.target = api(origin.base() + "/q");
    auto r = fetch(port_, head);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("X-Quote"), "1");
    EXPECT_EQ(r.body, "");
    // The origin is asked with a GET even for a HEAD, and the bridge leaves its body out of the
    // answer.
    EXPECT_EQ(origin.requests().at(0).method, "GET");
}

// The relay's own reading of no_proxy decides alone: an entry it does not take as naming the
// origin (a trailing dot, a space where a comma belongs) sends the request to the proxy, here
// one that is not there, rather than straight to the origin as libcurl's own reading would.
TEST_F(RelayTest, TheProxyChoiceIsTheRelaysOwnNotTheHttpClients) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) { c.write(answer(200, {}, "direct")); });
    struct Case {
        const char* variable;
        const char* list;
    } cases[] = {{"no_proxy", "localhost."}, {"no_proxy", "other.example localhost"}, {"NO_PROXY", "other.example localhost"}};
    for (const Case& c : cases) {
        clearProxyEnvironment();
        setEnvironment("http_proxy", "http://127.0.0.1:" + std::to_string(closedPort()));
        setEnvironment(c.variable, c.list);
        auto r = get(api(origin.base() + "/q"));
        EXPECT_EQ(r.status, 500) << c.variable << "=" << c.list << "\n" << log_.all();
        EXPECT_TRUE(origin.requests().empty()) << c.variable << "=" << c.list << ": the origin was asked directly";
        log_.clear();
    }
    clearProxyEnvironment();
}

// Origins on this machine refused, as shipped.
class LocalOriginTest : public BridgeTest {
protected:
    Settings settings() override {
        Settings s = testSettings();
        s.localOrigins = false;
        return s;
    }
};

// "localhost" is an allowed domain here, and the resolver maps it to 127.0.0.1: the address
// connected to is what is checked, on the first hop as on every other, before any request goes
// out; the bridge's own routes are no exception.
TEST_F(LocalOriginTest, AnAllowedNameThatResolvesToThisMachineIsRefused) {
    OriginServer origin([](const OriginRequest&, OriginConnection& c, OriginServer&) { c.write(answer(200, {}, "local secret")); });
    for (std::string site : {origin.base() + "/secret", "http://localhost:" + std::to_string(port_) + "/link?code=600000"}) {
        auto r = get(api(site));
        EXPECT_EQ(r.status, 500) << site;
        EXPECT_EQ(r.body, "{\"error\":\"request failed\"}\n") << site;
        EXPECT_TRUE(log_.contains("is on this machine or its network")) << log_.all();
        log_.clear();
    }
    EXPECT_TRUE(origin.requests().empty()) << "a request went out to this machine";
}

TEST(LocalNetworkAddress, LoopbackPrivateAndLinkLocalAddressesAreLocal) {
    struct Case {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},      {"127.8.9.10", true},    {"0.0.0.0", true},        {"10.1.2.3", true},
        {"172.16.0.1", true},     {"172.31.255.255", true}, {"192.168.1.1", true},   {"169.254.169.254", true},
        {"100.64.0.1", true},     {"::1", true},           {"::", true},             {"::ffff:127.0.0.1", true},
        {"fe80::1%3", true},      {"fd00::1", true},       {"not an address", true}, {"172.32.0.1", false},
        {"8.8.8.8", false},       {"101.226.103.106", false}, {"2400:3200::1", false}, {"::ffff:8.8.8.8", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::isLocalNetworkAddress(c.address), c.local) << c.address;
}

// The origin plays the proxy named by the environment, so the bridge can ask for the real
// sites' names without leaving this machine. A proxy on this machine is the user's own choice:
// connecting to it stays allowed.
TEST_F(LocalOriginTest, UsesTheProxyOfTheEnvironmentAndTheUserAgentOfEachSite) {
    OriginServer proxy([](const OriginRequest&, OriginConnection& c, OriginServer&) { c.write(answer(200, {}, "via proxy")); });
    setEnvironment("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    const Settings& shipped = shippedSettings();
    struct Case {
        const char* site;
        const char* host;
        const std::string& agent;
    } cases[] = {
        {"http://push2.eastmoney.com/api/qt/stock/get?secid=1.600000", "push2.eastmoney.com", shipped.defaultUserAgent},
        {"http://basic.10jqka.com.cn/600000/", "basic.10jqka.com.cn", shipped.userAgentRules[0].userAgent},
        {"http://www.cls.cn/telegraph", "www.cls.cn", shipped.userAgentRules[2].userAgent},
    };
    for (const Case& c : cases) {
        auto r = get(api(c.site));
        EXPECT_EQ(r.status, 200) << c.site;
        EXPECT_EQ(r.body, "via proxy") << c.site;
        const OriginRequest sent = proxy.requests().back();
        // The whole address, as a proxy is asked (some clients name the default port).
        std::string target = sent.target;
        if (std::size_t port = target.find(":80/"); port != std::string::npos) target.erase(port, 3);
        EXPECT_EQ(target, c.site);
        EXPECT_EQ(sent.header("Host"), c.host);
        EXPECT_EQ(sent.header("User-Agent"), c.agent) << c.site;
    }
    clearProxyEnvironment();
}

}  // namespace
}  // namespace borvant::bridge::testing
