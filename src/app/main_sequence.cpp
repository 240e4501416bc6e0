#include "app/main_sequence.h"

#include "app/app.h"
#include "app/page.h"
#include "app/system_services.h"
#include "app/webview2_check.h"
#include "base/environment.h"
#include "base/log.h"
#include "base/path_text.h"
#include "platform/desktop/dpi_awareness.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/webview_runtime.h"
#include "product/product.h"

namespace borvant {

std::string browserArguments() {
    // The user agent contains spaces, so the quotes keep it together as one argument.
    return std::string("--user-agent=\"") + product::userAgent + "\"" +
           " --disable-site-isolation-trials"
           " --disk-cache-size=104857600"
           " --disable-features=IsolateOrigins,site-per-process,Translate,OptimizationHints,MediaRouter"
           " --process-per-site";
}

void initialiseProcess() {
    platform::enableDPIAwareness();
    setEnvironment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", browserArguments());
}

std::string windowTitle(const std::string& toolFolder) {
    return std::string(product::name) + " " + product::version + " _ " + toolFolder;
}

shell::Options windowOptions(App& app, const shell::MethodTable& methods) {
    shell::Options options;
    options.title = windowTitle(app.toolFolder());
    // The opening size is also the minimum, so the user can enlarge the window but not shrink it
    // below this.
    options.width = options.minWidth = product::windowWidth;
    options.height = options.minHeight = product::windowHeight;
    options.singleInstanceId = product::singleInstanceId;
    options.userAgent = product::userAgent;
    options.dataFolderName = "borvant";
    options.page = indexPage();
    options.methods = &methods;
    options.onStartup = [&app](shell::Context& context) { app.startup(context); };
    options.onBeforeClose = [&app](shell::Context& context) { app.beforeClose(context); };
    options.onMinimise = [&app](shell::Context& context) { app.minimised(context); };
    options.onSecondInstance = [&app](const shell::SecondLaunch&) { app.activateWindow(); };
    return options;
}

std::string startFailureText(bool installerBeside, const std::string& logFile) {
    std::string text =
        "Borvant 的界面无法打开：它所需的 Microsoft Edge WebView2 运行时没有安装，或者未能启动。"
        "Borvant 将退出。\n\n"
        "请安装 WebView2 运行时，然后重新启动 Borvant：\n";
    if (installerBeside)
        text += "运行 Borvant.exe 旁边的 MicrosoftEdgeWebview2Setup.exe；或者从微软的下载页面下载“常青版引导程序”并运行：\n";
    else
        text += "从微软的下载页面下载“常青版引导程序”（Evergreen Bootstrapper）并运行：\n";
    text += webView2DownloadPage;
    if (!logFile.empty()) text += "\n\n详细记录见日志文件：\n" + logFile;
    return text;
}

int runMainSequence() {
    auto runtime = platform::systemWebViewRuntimeServices();
    if (runtime) checkAndInstallWebView2(*runtime);
    platform::prepareDPIAwareThread();

    auto exe = executablePath();
    AppSettings settings = shippedAppSettings(exe ? parentPath(*exe) : ".");
    std::vector<std::string> makerOrigins = settings.bridge.allowedOrigins;
    SystemServices services = systemServices(settings.toolFolder);
    App app(std::move(settings), std::move(services));
    shell::MethodTable methods = app.methodTable();

    shell::Options options = windowOptions(app, methods);
    options.trustedOrigins = std::move(makerOrigins);
    auto result = shell::run(options);
    if (!result) {
        logLine(result.error());
        // On Linux the view is WebKitGTK, a package of the system: only the log can say more.
        std::string text = runtime ? startFailureText(installerBesideProgram(*runtime).has_value(), logFilePath())
                                   : "程序界面无法打开，Borvant 将退出。\n\n详细记录见日志文件：\n" + logFilePath();
        platform::showError(startFailureTitle, text);
        return 1;
    }
    return 0;
}

}  // namespace borvant
