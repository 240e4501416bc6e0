// ---- Colour scheme and topmost --------------------------------------------------------

const THEME_KEY = "borvant_theme";
const THEME_MODES = ["system", "light", "dark"];

function setSheme(mode) {
  if (!THEME_MODES.includes(mode)) mode = "dark";
  try { localStorage.setItem(THEME_KEY, mode); } catch (e) { /* storage refused: the scheme still applies */ }
  for (const m of THEME_MODES) {
    document.getElementById("btn-" + m).classList.toggle("active", m === mode);
  }
  const root = document.documentElement;
  if (mode === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", mode);
  host.setTheme(mode);
  // The frames follow the scheme as it is when the update runs: two changes within the delay
  // would otherwise load them in the first scheme, then in the second.
  setTimeout(() => webviewManager.updateTheme(getThemeBg()), 100);
}

function initSheme() {
  let stored = null;
  try { stored = localStorage.getItem(THEME_KEY); } catch (e) { /* no storage: default scheme */ }
  setSheme(THEME_MODES.includes(stored) ? stored : "dark");
}

function toggleTopmost(isTopmost) {
  host.setAlwaysOnTop(!!isTopmost);
}

// Bringing the window back leaves it not on top; the switch shows what the window is.
function onWindowRestored() {
  document.getElementById("topmost-switch").checked = false;
}

host.on("window-restored", onWindowRestored);
document.getElementById("topmost-switch").addEventListener("change", (event) => {
  toggleTopmost(event.target.checked);
});
