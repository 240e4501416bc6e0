#include "bridge/relay.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "base/text.h"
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

std::string describe(const Address& a) {
    return a.scheme + "://" + bracketedHost(a.host) + (a.port.empty() ? "" : ":" + a.port) + requestTarget(a);
}

// One relayed fetch on the exchanges' strand: it waits for its turn, fetches the target hop
// by hop (every hop's host must pass the same rule as the first, and one budget covers them
// all) and gives the answer to the writer as it arrives, holding the origin back while the
// caller is behind. Keeps itself alive through its exchange until it has finished.
class RelayRun final : public platform::ExchangeReceiver, public std::enable_shared_from_this<RelayRun> {
public:
    RelayRun(const RelayContext& context, platform::HttpExchanges& exchanges, const Request& request,
             Address target, std::string referer, Fields base, std::shared_ptr<ReplyWriter> writer)
        : context_(context),
          exchanges_(exchanges),
          headRequest_(request.method == "HEAD"),
          receivedAt_(request.receivedAt),
          target_(std::move(target)),
          referer_(std::move(referer)),
          base_(std::move(base)),
          writer_(std::move(writer)) {}

    // In line for a turn: one that has not come within the exchange limit of the request's
    // arrival is given up then, whatever the running ones still take.
    void waitForTurn() {
        bool waits = context_.turns->enter(exchanges_, [self = shared_from_this()] { self->start(); });
        if (!waits) return;
        stopWaiting_ = exchanges_.postAt(receivedAt_ + context_.settings.limits.exchange, [self = shared_from_this()] {
            if (!self->hasTurn_) self->finish(self->failed("no relay was free within the time limit"));
        });
    }

private:
    // Its turn has come.
    void start() {
        hasTurn_ = true;
        if (stopWaiting_) stopWaiting_();
        if (finished_) return context_.turns->leave();  // gave up waiting meanwhile
        const Settings& settings = context_.settings;
        // A relay that waited for its turn behind the running ones still gets its whole
        // exchange limit from the moment it runs, within the answer's own write limit; one
        // that waited the whole exchange limit for a turn gives up.
        auto started = std::chrono::steady_clock::now();
        if (started - receivedAt_ >= settings.limits.exchange)
            return finish(failed("no relay was free within the time limit"));
        deadline_ = std::min(started + settings.limits.exchange, receivedAt_ + settings.limits.writeAnswer);
        userAgent_ = getUA(settings, target_.host);
        startHop();
    }

    void startHop() {
        if (!isAllowedHost(context_.settings, target_.host))
            return finish(fail("redirect to " + describe(target_) + ": host outside the allowed domains"));
        int port = 0;
        if (!target_.port.empty()) {
            port = target_.port.size() <= 5 ? std::stoi(target_.port) : 0;
            if (port < 1 || port > 65535) return finish(failed("invalid port"));
        }
        platform::HttpGetRequest get;
        get.scheme = target_.scheme;
        get.host = target_.host;
        get.port = port;
        get.target = requestTarget(target_);
        get.headers = {
            {"Host", bracketedHost(target_.host)},
            {"User-Agent", userAgent_},
            {"X-Borvant-App", "Borvant"},
            {"Referer", wireText(referer_)},
            {"Accept", "application/json, text/plain, */*"},
        };
        get.deadline = deadline_;
        get.localOriginAllowed = context_.settings.localOrigins;
        hop_ = {};
        exchange_ = exchanges_.get(get, shared_from_this());
    }

    // A redirect is remembered; anything else begins the answer.
    bool onHead(const platform::HttpResponseHead& head) override {
        return guarded(false, [&] {
            if (isRedirectStatus(head.status)) {
                // An empty Location names no other address: the answer is relayed as it is.
                for (const auto& f : head.fields)
                    if (sameFieldName(f.name, "Location") && !platform::trimmed(f.value).empty()) {
                        hop_.location = f.value;
                        hop_.redirected = true;
                        return false;
                    }
            }
            auto fields = relayedFields(base_, head);
            if (!fields) {
                hop_.refused = fields.error();
                return false;
            }
            answerBegun_ = true;
            if (!writer_->begin(head.status, fields.value())) {
                hop_.callerLeft = true;
                return false;
            }
            return !headRequest_;
        });
    }

    // The origin is held back (the bytes refused, to come again) while the caller is behind.
    bool onBody(std::string_view bytes) override {
        return guarded(false, [&] {
            std::weak_ptr<RelayRun> weak = weak_from_this();
            auto resume = [weak, &exchanges = exchanges_] {
                exchanges.post([weak] {
                    if (auto self = weak.lock(); self && self->exchange_) self->exchange_->resume();
                });
            };
            if (writer_->waitForRoom(resume)) return false;
            if (writer_->write(bytes)) return true;
            // Not from within the exchange's own call: it is held until then.
            exchanges_.post([self = shared_from_this()] {
                self->finish(self->failed("the caller stopped receiving"));
            });
            return false;
        });
    }

    void onEnd(const Result<void>& exchanged) override {
        if (finished_) return;
        guarded(true, [&] {
            if (exchanged && !hop_.fault && hop_.redirected) followRedirect();
            else finish(hopResult(exchanged));
            return true;
        });
    }

    // How a hop that was not a redirect went.
    Result<void> hopResult(const Result<void>& exchanged) {
        if (!exchanged) return exchanged;
        if (hop_.fault) return failed(*hop_.fault);
        if (!hop_.refused.empty()) return failed(hop_.refused);
        if (hop_.callerLeft) return failed("the caller left");
        if (!writer_->end()) return failed("the caller stopped receiving");
        return {};
    }

    void followRedirect() {
        if (++redirects_ > maxRedirects) return finish(failed("stopped after 10 redirects"));
        auto next = resolveReference(target_, hop_.location);
        if (!next) return finish(wrap("Get \"" + describe(target_) + "\": bad Location header: ", next.error()));
        target_ = std::move(next.value());
        startHop();
    }

    Result<void> failed(const std::string& why) const { return fail("Get \"" + describe(target_) + "\": " + why); }

    // What a step throws ends this relay alone: its exchange stops and the caller hears of it.
    template <class Step>
    bool guarded(bool onFault, Step&& step) {
        try {
            return step();
        } catch (const std::exception& e) {
            hop_.fault = e.what();
        } catch (...) {
            hop_.fault = "unknown exception";
        }
        exchanges_.post([self = shared_from_this()] {
            self->finish(self->failed(self->hop_.fault.value_or("")));
        });
        return onFault;
    }

    // Once: the turn is handed on and the connection goes on. Before the answer began the
    // caller learns of a failure; after, the connection is cut off, so a shortened body is
    // never taken for a whole one.
    void finish(const Result<void>& relayed) {
        if (finished_) return;
        finished_ = true;
        if (exchange_) exchange_->cancel();
        exchange_.reset();
        if (hasTurn_) context_.turns->leave();
        if (!relayed) {
            if (context_.log) context_.log("Bridge request failed: " + relayed.error());
            if (!answerBegun_) writer_->send(errorReply(500, "request failed", base_));
        }
        writer_->finish();
    }

    struct Hop {
        bool redirected = false;
        std::string location;
        bool callerLeft = false;
        std::string refused;  // why the answer cannot be relayed, before anything of it was sent
        std::optional<std::string> fault;
    };

    const RelayContext& context_;
    platform::HttpExchanges& exchanges_;
    const bool headRequest_;
    const std::chrono::steady_clock::time_point receivedAt_;
    Address target_;
    const std::string referer_;
    const Fields base_;
    const std::shared_ptr<ReplyWriter> writer_;
    std::chrono::steady_clock::time_point deadline_;
    std::string userAgent_;
    std::shared_ptr<platform::Exchange> exchange_;
    Hop hop_;
    int redirects_ = 0;
    bool hasTurn_ = false;
    std::function<void()> stopWaiting_;  // cancels the give-up while in line
    bool answerBegun_ = false;
    bool finished_ = false;
};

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

namespace {

// What a request asks the relay to fetch, or the answer it gets at once instead.
struct Fetch {
    Address target;
    std::string site;
    Fields base;  // the fields of every answer to it
};

std::variant<Reply, Fetch> readRelayRequest(const Settings& settings, const Request& request) {
    // A page whose name was rebound to this machine names that name; HTTP/1.0, where Host may
    // be left out, names none, which no page can be tricked into.
    bool namesNoHost = request.host.empty() && request.version < 11;
    if (!namesNoHost && !isBridgeHost(request.host, request.bridgePort))
        return errorReply(403, "host not allowed");

    std::string originValue = request.origin.empty() ? request.referer : request.origin;
    if (!isAllowedOrigin(settings, request.origin, request.referer))
        return errorReply(403, "origin not allowed");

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
        return preflight;
    }

    FormFields fields = requestFields(request);
    std::string siteField = firstValue(fields, "site");
    std::string parField = firstValue(fields, "par");
    if (siteField.empty())
        return errorReply(400, "missing site", base);

    std::string site = decodeQueryComponent(siteField).value_or("");
    auto siteAddress = parseAddress(site);
    if (!siteAddress)
        return errorReply(400, "invalid site url", base);
    if (!isAllowedHost(settings, siteAddress.value().host))
        return errorReply(403, "forbidden domain", base);

    Address target = siteAddress.value();
    if (!parField.empty()) {
        std::string par = decodeQueryComponent(parField).value_or("");
        auto joined = parseAddress(joinTarget(site, par));
        if (!joined)
            return errorReply(400, "invalid site url", base);
        target = std::move(joined.value());
    }

    return Fetch{std::move(target), std::move(site), std::move(base)};
}

}  // namespace

bool RelayTurns::enter(platform::HttpExchanges& exchanges, std::function<void()> start) {
    {
        std::lock_guard lock(mu_);
        if (running_ >= limit_ || !waiting_.empty()) {
            waiting_.push_back({&exchanges, std::move(start)});
            startWaitingLocked();
            return true;
        }
        ++running_;
    }
    start();
    return false;
}

void RelayTurns::leave() {
    std::lock_guard lock(mu_);
    --running_;
    startWaitingLocked();
}

// Started later on their own strands: a relay that fails at once does not start the next
// within itself, and one of another loop runs there.
void RelayTurns::startWaitingLocked() {
    while (running_ < limit_ && !waiting_.empty()) {
        ++running_;
        waiting_.front().exchanges->post(std::move(waiting_.front().start));
        waiting_.pop_front();
    }
}

void relay(const RelayContext& context, const Request& request, std::shared_ptr<ReplyWriter> writer,
           platform::HttpExchanges& exchanges) {
    auto asked = readRelayRequest(context.settings, request);
    if (auto* reply = std::get_if<Reply>(&asked)) {
        writer->send(*reply);
        writer->finish();
        return;
    }
    Fetch& fetch = std::get<Fetch>(asked);
    auto run = std::make_shared<RelayRun>(context, exchanges, request, std::move(fetch.target), std::move(fetch.site),
                                          std::move(fetch.base), std::move(writer));
    exchanges.post([run] { run->waitForTurn(); });
}

}  // namespace borvant::bridge
