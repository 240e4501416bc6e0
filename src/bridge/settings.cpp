#include "bridge/settings.h"

#include "bridge/distribution_settings.h"
#include "product/product.h"

namespace borvant::bridge {

namespace {

Settings makeShippedSettings() {
    Settings s;
    applyDistributionSettings(s);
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
