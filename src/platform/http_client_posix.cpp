#include "platform/http_client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

#include "platform/http_text.h"

namespace borvant::platform {

namespace {

// Whether the body arrives decompressed: curl was asked for every coding it decodes, so any
// coding other than identity has been removed (or the transfer failed).
bool namesContentCoding(const HttpFields& fields) {
    for (const HttpField& f : fields) {
        if (!sameName(f.name, "Content-Encoding")) continue;
        std::string v = trimmed(f.value);
        if (!v.empty() && !sameName(v, "identity")) return true;
    }
    return false;
}

// What one transfer collects while curl calls back.
struct Transfer {
    HttpResponseSink* sink = nullptr;
    HttpResponseHead head;
    bool headDone = false;
    bool stoppedBySink = false;   // the sink wanted no body: not a failure
    bool receiverFailed = false;  // the sink could take no more
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (t->headDone) return line.size();  // trailers
    if (line.substr(0, 5) == "HTTP/") {
        // A new response begins: an interim 1xx one is forgotten.
        t->head = {};
        std::size_t sp = line.find(' ');
        t->head.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        return line.size();
    }
    if (trimmed(line).empty()) {
        if (t->head.status < 200) return line.size();
        t->headDone = true;
        t->head.decoded = namesContentCoding(t->head.fields);
        if (!t->sink->onHead(t->head)) {
            t->stoppedBySink = true;
            return 0;
        }
        return line.size();
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t->head.fields.empty()) {
        t->head.fields.back().value += " " + trimmed(line);
        return line.size();
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    t->head.fields.push_back({trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))});
    return line.size();
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->sink->onBody(std::string_view(data, size * count))) {
        t->receiverFailed = true;
        return 0;
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->sink->cancelled() ? 1 : 0;
}

class CurlClient final : public HttpClient {
public:
    CurlClient() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        easy_ = curl_easy_init();
    }
    ~CurlClient() override {
        if (easy_) curl_easy_cleanup(easy_);
    }

    Result<void> get(const HttpGetRequest& request, HttpResponseSink& sink) override {
        std::string url = addressOf(request);
        auto fail_ = [&](const std::string& why) { return fail("Get \"" + url + "\": " + why); };
        if (!easy_) return fail_("the HTTP client could not be created");
        if (request.scheme != "http" && request.scheme != "https")
            return fail_("unsupported protocol scheme \"" + request.scheme + "\"");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail_("timed out before the request was sent");

        // A reset keeps the connection and DNS caches, so redirects reuse connections.
        curl_easy_reset(easy_);
        Transfer transfer;
        transfer.sink = &sink;
        curl_slist* headers = nullptr;
        for (const HttpField& f : request.headers)
            headers = curl_slist_append(headers, (f.name + ": " + f.value).c_str());
        char error[CURL_ERROR_SIZE] = "";

        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, long(left.count()));
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(left.count()));
        curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");  // every coding curl decodes
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeaderLine);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBodyBytes);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error);

        CURLcode code = curl_easy_perform(easy_);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, nullptr);
        curl_slist_free_all(headers);

        if (code == CURLE_OK) return {};
        if (code == CURLE_WRITE_ERROR && transfer.stoppedBySink) return {};
        if (code == CURLE_WRITE_ERROR && transfer.receiverFailed) return fail_("the caller stopped receiving");
        if (code == CURLE_ABORTED_BY_CALLBACK) return fail_("the caller left");
        std::string why = error[0] ? std::string(error) : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT) why = "timed out (" + why + ")";
        return fail_(why);
    }

private:
    static std::string addressOf(const HttpGetRequest& r) {
        std::string host = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
        std::string port = r.port ? ":" + std::to_string(r.port) : "";
        return r.scheme + "://" + host + port + r.target;
    }

    CURL* easy_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> makeHttpClient() { return std::make_unique<CurlClient>(); }

}  // namespace borvant::platform
