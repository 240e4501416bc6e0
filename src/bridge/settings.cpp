#include "bridge/settings.h"

#include "product/product.h"

namespace borvant::bridge {

namespace {

// The maker's own hosts are placeholders under the reserved .example top-level domain;
// a distributor puts the real ones here.
const char* const makerPageHosts[] = {
    "borvant.example",
    "www.borvant.example",
    "m.borvant.example",
    "tools.borvant-data.example",
};

Settings makeShippedSettings() {
    Settings s;
    for (const char* scheme : {"http://", "https://"})
        for (const char* host : makerPageHosts) s.allowedOrigins.push_back(std::string(scheme) + host);

    s.allowedDomains = {
        // the maker's web domains
        "borvant.example",
        "borvant-data.example",
        "borvant-cdn.example",
        // market data and news
        "eastmoney.com",
        "10jqka.com.cn",
        "hexin.cn",
        "xueqiu.com",
        "cninfo.com.cn",
        "sse.com.cn",
        "szse.cn",
        // a financial news wire
        "cls.cn",
        // a static-content host
        "bdstatic.com",
        // a search engine
        "baidu.com",
        // two web portals
        "sina.com.cn",
        "163.com",
    };

    // The mobile market-data service answers its app's user agent only; the news wire
    // answers the agent of its mobile reader.
    const std::string mobileApp = "IHexin/11.70 (com.hexin.iphone; build:117; iOS 17.6) Alamofire/5.9";
    s.userAgentRules = {
        {"10jqka.com.cn", mobileApp},
        {"hexin.cn", mobileApp},
        {"cls.cn", "开盘红/0 CFNetwork/3860.400.51 Darwin/25.3.0"},
    };
    s.defaultUserAgent = product::userAgent;
    s.version = product::version;
    return s;
}

}  // namespace

const Settings& shippedSettings() {
    static const Settings settings = makeShippedSettings();
    return settings;
}

}  // namespace borvant::bridge
