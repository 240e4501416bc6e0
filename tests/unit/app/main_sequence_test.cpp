#include "app/main_sequence.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/page.h"
#include "base/environment.h"
#include "product/product.h"

namespace borvant {
namespace {

TEST(MainSequence, BrowserArgumentsReplaceAnInheritedValue) {
    setEnvironment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--inherited");
    initialiseProcess();
    EXPECT_EQ(environmentValue("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"),
              "--user-agent=\"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
              "(KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0 TdxW Borvant\" "
              "--disable-site-isolation-trials --disk-cache-size=104857600 "
              "--disable-features=IsolateOrigins,site-per-process,Translate,OptimizationHints,MediaRouter "
              "--process-per-site");
}

TEST(MainSequence, WindowTitleNamesTheToolFolder) {
    const std::string product = std::string(product::name) + " " + product::version;
    EXPECT_EQ(windowTitle("D:\\Tdx\\Borvant工具"), product + " _ D:\\Tdx\\Borvant工具");
    EXPECT_EQ(windowTitle("."), product + " _ .");
}

// The box of a view that cannot start: what failed, what to do, where the log is; Microsoft's
// installer is offered only when it lies beside the program.
TEST(MainSequence, StartFailureTextSaysWhatToDo) {
    struct Case {
        bool installerBeside;
        std::string logFile;
    } cases[] = {
        {true, "C:\\Users\\u\\AppData\\Local\\borvant\\logs\\borvant.log"},
        {false, "C:\\Users\\u\\AppData\\Local\\borvant\\logs\\borvant.log"},
        {false, ""},
    };
    for (const Case& c : cases) {
        std::string text = startFailureText(c.installerBeside, c.logFile);
        EXPECT_NE(text.find("WebView2 运行时没有安装"), std::string::npos) << text;
        EXPECT_NE(text.find(webView2DownloadPage), std::string::npos) << text;
        EXPECT_EQ(text.find("MicrosoftEdgeWebview2Setup.exe") != std::string::npos, c.installerBeside) << text;
        EXPECT_EQ(text.find("日志文件") != std::string::npos, !c.logFile.empty()) << text;
        EXPECT_NE(text.find(c.logFile), std::string::npos) << text;  // an empty name is found anywhere
    }
}

TEST(MainSequence, PageAndIconAreCompiledIn) {
    EXPECT_NE(indexPage().find("<!DOCTYPE html>"), std::string_view::npos);
    auto ico = trayIconBytes();
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(ico.substr(0, 4), std::string_view("\0\0\1\0", 4));
    EXPECT_EQ(static_cast<unsigned char>(ico[4]), 9);  // nine images
}

}  // namespace
}  // namespace borvant
