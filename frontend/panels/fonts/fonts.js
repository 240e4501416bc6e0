// ---- Fonts: a preset for Tdx, the font download pages, the resolution line -------------

// The buttons stay enabled while a call runs: the program applies one preset at a time.
// A running Tdx is reported back as a question; the call is made again once the user confirms.
async function setFont(name, tdxClosed) {
  const log = document.getElementById("font-log");
  setLogText(log, "正在切换为 " + name + "...");
  try {
    const answer = await host.call("SetFont", name, ...(tdxClosed ? [true] : []));
    if (answer && answer.tdxRunning) {
      // Tdx would write its own settings back over the preset: the user closes it first.
      setLogText(log, "通达信正在运行，等待确认...");
      showCommonModal("请先关闭通达信", answer.question, () => setFont(name, true),
        () => setLogText(log, "已取消：通达信正在运行，未更改字体设置。"));
      return;
    }
    setLogText(log, answer);
    triggerTdxAfterSuccess();
  } catch (e) {
    setLogText(log, "错误: " + (e && e.message !== undefined ? e.message : e));
  }
}

// key: "hongmeng" or "gengsha"; the page opens in the system's browser.
function downloadFont(key) {
  const url = new URL(BORVANT_SETTINGS.fontDownloadUrl);
  url.searchParams.set("name", key);
  Promise.resolve(host.openInBrowser(url.toString())).catch((e) => console.error("downloadFont", e));
}

async function updateResolution() {
  let info;
  try {
    info = await host.call("GetResolution");
  } catch (e) {
    console.error("Resolution detection failed:", e);
    return;
  }
  const line = document.getElementById("resolution-info");
  if (info && typeof info === "object") {
    line.textContent = "物理分辨率: " + info.physical + " | 渲染分辨率: " + info.rendering + (info.tip || "");
  } else {
    line.textContent = "无法检测分辨率";
  }
}
