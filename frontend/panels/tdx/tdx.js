// ---- Tdx: start and close this installation's Tdx; stock links from the web view's host ----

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
