// ---- Data download: this edition downloads nothing; the text-mark switch is remembered ----
// DOWNLOAD_CLOSED_TEXT comes from the build (product.js), the same text the program answers.

const MARK_ZT_KEY = "borvant_mark_zt";

function downloadUpdate(type) {
  setLogText(document.getElementById("download-log"), DOWNLOAD_CLOSED_TEXT);
}

function toggleMarkZt(on) {
  try { localStorage.setItem(MARK_ZT_KEY, on ? "true" : "false"); } catch (e) { /* not remembered */ }
  document.getElementById("mark-download-btn").textContent = on ? "涨因标记" : "字母标记";
}

// Only the exact text "true" is on; anything else is written back as "false".
function initMarkZt() {
  let stored = null;
  try { stored = localStorage.getItem(MARK_ZT_KEY); } catch (e) { /* off */ }
  const box = document.getElementById("mark-zt-switch");
  if (!box) return;
  box.checked = stored === "true";
  toggleMarkZt(box.checked);
}

document.getElementById("mark-zt-switch").addEventListener("change", (event) => {
  toggleMarkZt(event.target.checked);
});
