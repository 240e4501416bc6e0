#include "bridge/relay.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "bridge/access_rules.h"
#include "bridge/address.h"
#include "bridge/form_data.h"
#include "bridge/relayed_fields.h"

namespace borvant::bridge {

namespace {

constexpr int maxRedirects = 10;

void removeField(Fields& fields, std::string_view name) {
    std::erase_if(fields, [&](const Field& f) { return sameFieldName(f.name, name); });
}

void setField(Fields& fields, std::string_view name, std::string value) {
    removeField(fields, name);
    fields.push_back({std::string(name), std::move(value)});
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Fields of a form body come first, then those of the query string.
FormFields requestFields(const Request& request) {
    FormFields fields;
    if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
        fields = bodyFields(request.contentType, request.body);
    std::string_view target = request.target;
    if (std::size_t q = target.find('?'); q != std::string_view::npos) {
        FormFields query = parseFormFields(target.substr(q + 1));
        fields.insert(fields.end(), query.begin(), query.end());
    }
    return fields;
}

std::string joinTarget(const std::string& site, const std::string& par) {
    bool parQuery = !par.empty() && par.front() == '?';
    bool siteQuery = site.find('?') != std::string::npos;
    if (!parQuery && !siteQuery) return site + "?" + par;
    if (!parQuery && siteQuery) return site + "&" + par;
    if (parQuery && !siteQuery) return site + par;
    return site + "&" + par.substr(1);
}

// Receives one hop's answer: a redirect is remembered, anything else goes to the caller.
class RelaySink final : public platform::HttpResponseSink {
public:
    RelaySink(const Request& request, const Fields& base, ReplyWriter& writer)
        : request_(request), base_(base), writer_(writer) {}

    bool onHead(const platform::HttpResponseHead& head) override {
        if (isRedirectStatus(head.status)) {
            for (const auto& f : head.fields)
                if (sameFieldName(f.name, "Location")) {
                    location_ = f.value;
                    redirected_ = true;
                    return false;
                }
        }
        auto fields = relayedFields(base_, head);
        if (!fields) {
            refused_ = fields.error();
            return false;
        }
        begun_ = true;
        if (!writer_.begin(head.status, fields.value())) {
            callerLeft_ = true;
            return false;
        }
        return request_.method != "HEAD";
    }

    bool onBody(std::string_view bytes) override { return writer_.write(bytes); }
    bool cancelled() const override { return writer_.cancelled(); }

    bool redirected() const { return redirected_; }
    const std::string& location() const { return location_; }
    bool begun() const { return begun_; }
    bool callerLeft() const { return callerLeft_; }
    // Why the answer cannot be relayed, before anything of it was sent; empty when it can.
    const std::string& refused() const { return refused_; }

private:
    const Request& request_;
    const Fields& base_;
    ReplyWriter& writer_;
    bool redirected_ = false;
    std::string location_;
    bool begun_ = false;
    bool callerLeft_ = false;
    std::string refused_;
};

std::string describe(const Address& a) {
    std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
    return a.scheme + "://" + host + (a.port.empty() ? "" : ":" + a.port) + requestTarget(a);
}

// Fetches the target, following redirects hop by hop; every hop's host must pass the same
// rule as the first, and one budget covers them all.
Result<void> fetchAndRelay(const RelayContext& context, const Request& request, Address target,
                           const std::string& referer, const Fields& base, ReplyWriter& writer,
                           bool& answerBegun) {
    const Settings& settings = context.settings;
    // A relay that waited for its turn behind the running ones still gets its whole exchange
    // limit from the moment it runs, within the answer's own write limit; one that waited
    // the whole exchange limit for a turn gives up.
    auto started = std::chrono::steady_clock::now();
    if (started - request.receivedAt >= settings.limits.exchange)
        return fail("Get \"" + describe(target) + "\": no relay was free within the time limit");
    auto deadline = std::min(started + settings.limits.exchange, request.receivedAt + settings.limits.writeAnswer);
    const std::string& userAgent = getUA(settings, target.host);
    std::unique_ptr<platform::HttpClient> client = context.makeClient();

    for (int redirects = 0;; ++redirects) {
        if (!isAllowedHost(settings, target.host))
            return fail("redirect to " + describe(target) + ": host outside the allowed domains");
        int port = 0;
        if (!target.port.empty()) {
            port = target.port.size() <= 5 ? std::stoi(target.port) : 0;
            if (port < 1 || port > 65535) return fail("Get \"" + describe(target) + "\": invalid port");
        }
        platform::HttpGetRequest get;
        get.scheme = target.scheme;
        get.host = target.host;
        get.port = port;
        get.target = requestTarget(target);
        get.headers = {
            {"Host", target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host},
            {"User-Agent", userAgent},
            {"X-Borvant-App", "Borvant"},
            {"Referer", wireText(referer)},
            {"Accept", "application/json, text/plain, */*"},
        };
        get.deadline = deadline;

        RelaySink sink(request, base, writer);
        Result<void> exchanged = client->get(get, sink);
        answerBegun = sink.begun();
        if (!exchanged) return exchanged;
        if (!sink.refused().empty()) return fail("Get \"" + describe(target) + "\": " + sink.refused());
        if (sink.callerLeft()) return fail("Get \"" + describe(target) + "\": the caller left");
        if (!sink.redirected()) {
            if (!writer.end()) return fail("Get \"" + describe(target) + "\": the caller stopped receiving");
            return {};
        }
        if (redirects == maxRedirects) return fail("Get \"" + describe(target) + "\": stopped after 10 redirects");
        auto next = resolveReference(target, sink.location());
        if (!next) return wrap("Get \"" + describe(target) + "\": bad Location header: ", next.error());
        target = std::move(next.value());
    }
}

}  // namespace

Reply errorReply(int status, std::string_view what, Fields fields) {
    Reply reply;
    reply.status = status;
    reply.fields = std::move(fields);
    setField(reply.fields, "Content-Type", "text/plain; charset=utf-8");
    setField(reply.fields, "X-Content-Type-Options", "nosniff");
    reply.body = "{\"error\":\"" + std::string(what) + "\"}\n";
    return reply;
}

void bridgeHandler(const RelayContext& context, const Request& request, ReplyWriter& writer) {
    const Settings& settings = context.settings;
    if (!isBridgeHost(request.host, request.bridgePort)) {
        writer.send(errorReply(403, "host not allowed"));
        return;
    }

    std::string originValue = request.origin.empty() ? request.referer : request.origin;
    if (!isAllowedOrigin(settings, request.origin, request.referer)) {
        writer.send(errorReply(403, "origin not allowed"));
        return;
    }

    Fields base = {
        {"Access-Control-Allow-Origin", originValue.empty() ? "*" : originValue},
        {"Content-Type", "application/json; charset=utf-8"},
        {"Access-Control-Allow-Private-Network", "true"},
    };

    if (request.method == "OPTIONS") {
        Reply preflight;
        preflight.status = 204;
        preflight.fields = base;
        preflight.fields.push_back({"Access-Control-Allow-Methods", "GET, POST, OPTIONS"});
        preflight.fields.push_back({"Access-Control-Allow-Headers", "Content-Type"});
        preflight.fields.push_back({"Access-Control-Max-Age", "86400"});
        writer.send(preflight);
        return;
    }

    FormFields fields = requestFields(request);
    std::string siteField = firstValue(fields, "site");
    std::string parField = firstValue(fields, "par");
    if (siteField.empty()) {
        writer.send(errorReply(400, "missing site", base));
        return;
    }

    std::string site = decodeQueryComponent(siteField).value_or("");
    auto siteAddress = parseAddress(site);
    if (!siteAddress) {
        writer.send(errorReply(400, "invalid site url", base));
        return;
    }
    if (!isAllowedHost(settings, siteAddress.value().host)) {
        writer.send(errorReply(403, "forbidden domain", base));
        return;
    }

    Address target = siteAddress.value();
    if (!parField.empty()) {
        std::string par = decodeQueryComponent(parField).value_or("");
        auto joined = parseAddress(joinTarget(site, par));
        if (!joined) {
            writer.send(errorReply(400, "invalid site url", base));
            return;
        }
        target = std::move(joined.value());
    }

    bool answerBegun = false;
    Result<void> relayed = fetchAndRelay(context, request, std::move(target), site, base, writer, answerBegun);
    if (relayed) return;
    if (context.log) context.log("Bridge request failed: " + relayed.error());
    // Before the answer began the caller learns of the failure; after, the connection is
    // cut off, so a shortened body is never taken for a whole one.
    if (!answerBegun) writer.send(errorReply(500, "request failed", base));
}

}  // namespace borvant::bridge
