// ---- Accelerator: the loopback bridge server, probed every 3 s by the start-up code -----
// BRIDGE_ADDRESS comes from the build (product.js).

function markBridgeButtons(running) {
  document.getElementById("bridge-start-btn").classList.toggle("active", running);
  document.getElementById("bridge-stop-btn").classList.toggle("active", !running);
}

async function checkBridge() {
  const log = document.getElementById("bridge-log");
  try {
    if (await host.call("CheckBridgeStatus")) {
      setLogText(log, `Borvant插件加速中！ (${BRIDGE_ADDRESS})`);
      markBridgeButtons(true);
    } else if (document.getElementById("bridge-stop-btn").classList.contains("active")) {
      setLogText(log, "加速器已停止。");
    } else {
      setLogText(log, "加速器启动失败！请检查端口是否被占用。");
    }
  } catch (e) {
    setLogText(log, "加速器检测异常");
  }
}

// The texts StartBridge and StopBridge return are not shown: the probe tells the state.
async function toggleBridge(action) {
  const log = document.getElementById("bridge-log");
  const starting = action === "start";
  setLogText(log, starting ? "正在启动加速器..." : "正在停止加速器...");
  markBridgeButtons(starting);
  try {
    await host.call(starting ? "StartBridge" : "StopBridge");
    await checkBridge();
  } catch (e) {
    setLogText(log, (starting ? "启动失败: " : "停止失败: ") + (e && e.message ? e.message : String(e)));
  }
}
