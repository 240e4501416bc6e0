// ---- Tdx: start and close this installation's Tdx; stock links from the web view's host ----

// Linking, backup and the presets work only while the tool sits in a Tdx installation's
// "Borvant工具" folder: when it does not, the tools pane says so as the page loads, in a line
// under the Tdx buttons, instead of at the first click that fails.
async function checkTdxPath() {
  const line = document.getElementById("tdx-path-problem");
  try {
    await host.call("GetTdxPath");
    line.textContent = "";
    line.hidden = true;
  } catch (e) {
    line.textContent = e && e.message ? e.message : String(e);
    line.hidden = false;
  }
}

// Whatever went wrong, the user is told the one thing that usually did: no TdxW.exe above us.
async function openTdx() {
  try {
    await host.call("ActivateOrStartTdx");
  } catch (e) {
    showCommonModal("启动失败", "Borvant上级目录未找到通达信主程序！");
  }
}

function closeTdx() {
  showCommonModal("退出通达信", "点击 确定 退出本助手上级目录下的通达信，<br />请确保不会丢失未保存数据。", async () => {
    try {
      await host.call("CloseTdx");
    } catch (e) {
      console.error("退出失败:", e);
    }
  });
}

// After a font preset has been applied, Tdx is brought forward to show it.
function triggerTdxAfterSuccess() {
  setTimeout(() => {
    if (host && typeof host.call === "function") host.call("ActivateOrStartTdx").catch(() => {});
  }, 2000);
}

// A program that embeds this page may post {cmd: "linkStock", code} to it through the host.
host.on("host-message", (data) => {
  if (!data || typeof data !== "object" || data.cmd !== "linkStock") return;
  if (typeof data.code !== "string" || data.code === "") return;
  host.call("LinkStock", data.code).catch(() => {});
});
