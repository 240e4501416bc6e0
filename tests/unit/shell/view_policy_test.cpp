// What the view may do besides showing the page: the one rule every back-end obeys.
#include "shell/view_policy.h"

#include <gtest/gtest.h>

namespace borvant::shell {
namespace {

const char* const page = "https://borvant.example";

TEST(ViewPolicy, OriginIsSchemeAndHostInLowerCase) {
    EXPECT_EQ(originOf("HTTPS://Borvant.Example/index.html?x=1#top"), "https://borvant.example");
    EXPECT_EQ(originOf("http://127.0.0.1:8796/status"), "http://127.0.0.1:8796");
    EXPECT_EQ(originOf("borvant://app/index.html"), "borvant://app");
    EXPECT_EQ(originOf("https://host.example?q"), "https://host.example");
    EXPECT_EQ(originOf("about:blank"), "about:blank");
}

TEST(ViewPolicy, OnlyTheAppPageIsShownAtTheTop) {
    struct Case { const char* address; NavigationAnswer answer; };
    for (Case c : {Case{"https://borvant.example/", NavigationAnswer::Proceed},
                   Case{"https://BORVANT.example/index.html#tab", NavigationAnswer::Proceed},
                   Case{"https://borvant.example?x=1", NavigationAnswer::Proceed},
                   // Any other path of the page's origin is no page: it would fill the window.
                   Case{"https://borvant.example/x", NavigationAnswer::Cancel},
                   Case{"https://borvant.example/index.html/..", NavigationAnswer::Cancel},
                   Case{"https://www.borvant.example/", NavigationAnswer::OpenInBrowser},
                   Case{"https://borvant.example.evil.example/", NavigationAnswer::OpenInBrowser},
                   Case{"http://borvant.example/", NavigationAnswer::OpenInBrowser},
                   Case{"https://quote.eastmoney.com/sh600519.html", NavigationAnswer::OpenInBrowser},
                   Case{"file:///C:/Users/a/Desktop/report.pdf", NavigationAnswer::Cancel},
                   Case{"javascript:alert(1)", NavigationAnswer::Cancel},
                   Case{"about:blank", NavigationAnswer::Cancel},
                   Case{"tdx://stock/600519", NavigationAnswer::Cancel},
                   Case{"", NavigationAnswer::Cancel}}) {
        EXPECT_EQ(answerTopNavigation(c.address, page), c.answer) << c.address;
    }
    // The Linux page's own scheme is the app page there.
    EXPECT_EQ(answerTopNavigation("borvant://app/index.html", "borvant://app"), NavigationAnswer::Proceed);
    EXPECT_EQ(answerTopNavigation("borvant://other/index.html", "borvant://app"), NavigationAnswer::Cancel);
}

TEST(ViewPolicy, NewWindowsOpenWebAddressesInTheBrowserAndNothingElse) {
    EXPECT_EQ(answerNewWindow("https://xueqiu.com/S/SH600519"), NewWindowAnswer::OpenInBrowser);
    EXPECT_EQ(answerNewWindow("HTTP://10jqka.com.cn/"), NewWindowAnswer::OpenInBrowser);
    EXPECT_EQ(answerNewWindow("file:///etc/passwd"), NewWindowAnswer::Ignore);
    EXPECT_EQ(answerNewWindow("ms-settings:privacy"), NewWindowAnswer::Ignore);
    EXPECT_EQ(answerNewWindow("about:blank"), NewWindowAnswer::Ignore);
}

TEST(ViewPolicy, LoopbackForThePageAndTheMakersLocalNetworkNeverOtherKindsUntouched) {
    const std::vector<std::string> makers = {"https://www.borvant.example", "http://tools.borvant-data.example"};
    struct Case { PermissionKind kind; const char* requester; PermissionAnswer answer; };
    for (Case c : {Case{PermissionKind::LoopbackNetwork, "https://borvant.example/", PermissionAnswer::Allow},
                   Case{PermissionKind::LoopbackNetwork, "https://WWW.borvant.example/quotes?code=1", PermissionAnswer::Allow},
                   Case{PermissionKind::LoopbackNetwork, "http://tools.borvant-data.example/a", PermissionAnswer::Allow},
                   // The same host under the other scheme is another origin.
                   Case{PermissionKind::LoopbackNetwork, "https://tools.borvant-data.example/a", PermissionAnswer::Default},
                   Case{PermissionKind::LoopbackNetwork, "https://ads.example/frame", PermissionAnswer::Default},
                   Case{PermissionKind::LocalNetwork, "https://borvant.example/", PermissionAnswer::Deny},
                   Case{PermissionKind::LocalNetwork, "https://www.borvant.example/", PermissionAnswer::Deny},
                   Case{PermissionKind::LocalNetwork, "https://ads.example/", PermissionAnswer::Deny},
                   Case{PermissionKind::Other, "https://www.borvant.example/", PermissionAnswer::Default},
                   Case{PermissionKind::Other, "https://ads.example/", PermissionAnswer::Default}}) {
        EXPECT_EQ(answerPermission(c.kind, c.requester, page, makers), c.answer)
            << c.requester << " kind " << int(c.kind);
    }
}

TEST(ViewPolicy, RendererFailuresReloadTheBrowserProcessMakesTheViewAgain) {
    EXPECT_EQ(recoveryFor(ProcessFailure::RenderExited), Recovery::ReloadPage);
    EXPECT_EQ(recoveryFor(ProcessFailure::RenderUnresponsive, 1), Recovery::LogOnly) << "it may come back by itself";
    EXPECT_EQ(recoveryFor(ProcessFailure::RenderUnresponsive, 2), Recovery::ReloadPage) << "it stayed so";
    EXPECT_EQ(recoveryFor(ProcessFailure::BrowserExited), Recovery::RecreateView);
    EXPECT_EQ(recoveryFor(ProcessFailure::Other), Recovery::LogOnly);
}

}  // namespace
}  // namespace borvant::shell
