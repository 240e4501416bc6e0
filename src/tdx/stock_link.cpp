#include "tdx/stock_link.h"

#include "base/path_text.h"
#include "base/text.h"
#include "tdx/discovery.h"
#include "tdx/installation.h"
#include "tdx/stock_code.h"

namespace borvant::tdx {
namespace {

// The Tdx process that shows `window`, or every running Tdx when none is found to.
std::vector<ProcessId> tdxOfWindowOrAll(const TdxServices& system, WindowHandle window) {
    const auto running = findProcessIDsByName(system, executableName);
    for (ProcessId id : running)
        if (system.findWindowByPID(id) == window) return {id};
    return running;
}

}  // namespace

Result<void> linkStockToTdx(const TdxServices& system, const std::string& toolFolder, const std::string& code) {
    auto stockNumber = encodeTdxStockMessage(code);
    if (!stockNumber) return stockNumber.failure();

    auto dataPath = GetTdxPath(toolFolder);
    if (!dataPath) return dataPath.failure();
    const std::string executable = Installation(parentPath(dataPath.value())).executable();
    if (auto problem = system.fileProblem(executable)) return wrap(executableMissingText, *problem);

    auto window = ensureTdxWindow(system, executable);
    if (!window) return window.failure();
    system.bringWindowToFront(window.value());
    // The system drops a message posted to an elevated program's windows and still reports it
    // posted: looked at first, so that the user learns why the Tdx in front did not switch. The
    // message still goes to every Tdx that can take it.
    const bool outOfReach = elevatedOutOfReach(system, tdxOfWindowOrAll(system, window.value()));
    // Give Tdx a moment in the foreground before it is asked to switch.
    system.sleep(pauseBeforeMessage);
    auto posted = system.postTdxStockMessage(stockNumber.value());
    if (!posted) return posted;
    if (outOfReach) return fail(elevatedTdxLinkText);
    return {};
}

void LinkStock(const TdxServices& system, const std::string& toolFolder, const std::string& code) {
    const std::string trimmed = trimWhiteSpace(code);
    const std::string normalized = normalizeStockCode(trimmed);
    if (normalized.empty()) {
        system.showMessage(linkFailedTitle, badStockCodeText + printableInput(trimmed));
        return;
    }
    auto linked = linkStockToTdx(system, toolFolder, normalized);
    if (!linked) system.showMessage(linkFailedTitle, linked.error());
}

}  // namespace borvant::tdx
