// The backup list: headings, dividers and items (a path relative to the tool's folder and
// whether it is selected by default). The restore list is built from it.
const backupItems = [
  { type: "category", title: "自定义数据" },
  { title: "自定义版面", path: "../T0002/pad/", checked: true },
  { title: "自定义板块", path: "../T0002/blocknew/", checked: true },
  { title: "自定义组合", path: "../T0002/lc/", checked: true },
  { title: "扩展数据", path: "../T0002/signals/", checked: true },
  { title: "文字标记", path: "../T0002/mark.dat", checked: true },
  { title: "财经日记", path: "../T0002/diary/", checked: true },
  { type: "divider" },
  { title: "交易设置", path: "../T0002/wt_data/", checked: true },
  { title: "交易数据落地", path: "../T0002/lc_data/", checked: false },
  { title: "策略池", path: "../T0002/tpool/", checked: false },
  { title: "浏览器缓存", path: "../T0002/tmp/", checked: false },
  { title: "金融记事本", path: "../T0002/note/", checked: false },
  { type: "category", title: "公式及选股" },
  { title: "自编及选股公式", path: "../T0002/PriGS.dat", checked: true },
  { title: "指标分组", path: "../T0002/PriLoc.dat", checked: true },
  { title: "指标模板", path: "../T0002/PriPack.dat", checked: true },
  { title: "一键选股", path: "../T0002/fastxginfo.dat", checked: true },
  { title: "动态分组", path: "../T0002/aistockinfo.dat", checked: true },
  { type: "category", title: "表头设置" },
  { title: "表头及顺序", path: "../T0002/diycol.dat", checked: true },
  { title: "表头宽度", path: "../T0002/col_width.dat", checked: true },
  { type: "category", title: "画线预警" },
  { title: "画线工具", path: "../T0002/tdxline.dat", checked: true },
  { title: "预警品种", path: "../T0002/col_cfgwarn.dat", checked: true },
  { title: "条件预警", path: "../T0002/col_tjexwarn.dat", checked: true },
  { title: "套利预警", path: "../T0002/col_tlwarn.dat", checked: false },
  { type: "category", title: "系统设置" },
  { title: "软件参数配置", path: "../connect.cfg", checked: true },
  { title: "顶栏图标调用", path: "../embui.dai", checked: true },
  { title: "顶栏菜单", path: "../RibbonBar.dax", checked: true },
  { title: "副屏菜单", path: "../RibbonBarS.dax", checked: true },
  { title: "市场左侧菜单", path: "../Padbar.dax", checked: true },
  { title: "专业版左侧菜单", path: "../OutLookBar.dax", checked: true },
  { type: "divider" },
  { title: "Borvant工具", path: "../Borvant工具/", checked: true },
  { title: "系统功能版面", path: "../funcs/", checked: true },
  { title: "配色风格", path: "../T0002/scheme.dat", checked: true },
  { title: "系统设置", path: "../T0002/user.ini", checked: true },
  { title: "行情标签", path: "../T0002/gridtab.dat", checked: true },
];
const initialBackupState = JSON.parse(JSON.stringify(backupItems));

// A heading or divider element, shared by the backup and restore lists.
function listDecoration(entry) {
  const element = document.createElement("div");
  if (entry.type === "category") {
    element.className = "backup-category";
    element.textContent = entry.title;
  } else {
    element.className = "backup-item divider";
  }
  return element;
}

// One ticked list of items (kind "backup" or "restore"): its decorations, and a checkbox per
// item bound to the entry. The backup list shows an item's path as a tooltip, the restore
// list beside its title.
function renderItemList(kind, items, pathBesideTitle) {
  const container = document.getElementById(kind + "-items-container");
  container.replaceChildren();
  items.forEach((entry, index) => {
    if (entry.type) {
      container.appendChild(listDecoration(entry));
      return;
    }
    const element = document.createElement("div");
    element.className = kind + "-item";
    const box = document.createElement("input");
    box.type = "checkbox";
    box.id = kind + "-item-" + index;
    box.checked = entry.checked;
    box.addEventListener("change", () => { entry.checked = box.checked; });
    const label = document.createElement("label");
    label.htmlFor = box.id;
    label.textContent = entry.title;
    if (pathBesideTitle) {
      const path = document.createElement("span");
      path.className = "item-path";
      path.textContent = entry.path;
      label.appendChild(path);
    } else {
      label.title = entry.path;
    }
    element.append(box, label);
    container.appendChild(element);
  });
}

function renderBackupItems() {
  renderItemList("backup", backupItems, false);
}

// The bar under a log while a backup or restore copies: files and bytes done of the total.
function formatBytes(bytes) {
  if (bytes >= 1024 * 1024 * 1024) return (bytes / (1024 * 1024 * 1024)).toFixed(2) + " GB";
  if (bytes >= 1024 * 1024) return (bytes / (1024 * 1024)).toFixed(1) + " MB";
  if (bytes >= 1024) return (bytes / 1024).toFixed(1) + " KB";
  return bytes + " B";
}

function showCopyProgress(prefix, figures) {
  const box = document.getElementById(prefix + "-progress");
  box.hidden = false;
  const bar = document.getElementById(prefix + "-progress-bar");
  const text = document.getElementById(prefix + "-progress-text");
  if (!figures || figures.counting) {
    bar.style.width = "0%";
    text.textContent = "正在统计需要复制的文件..." +
      (figures ? " 已找到 " + figures.filesTotal + " 个文件，" + formatBytes(figures.bytesTotal) : "");
    return;
  }
  const share = figures.bytesTotal > 0 ? figures.bytesDone / figures.bytesTotal
    : figures.filesTotal > 0 ? figures.filesDone / figures.filesTotal : 1;
  bar.style.width = Math.min(100, Math.round(share * 100)) + "%";
  text.textContent = "已复制 " + figures.filesDone + " / " + figures.filesTotal + " 个文件，" +
    formatBytes(figures.bytesDone) + " / " + formatBytes(figures.bytesTotal);
}

function hideCopyProgress(prefix) {
  document.getElementById(prefix + "-progress").hidden = true;
  document.getElementById(prefix + "-stop-btn").hidden = true;
}

// 停止: the work ends before its next file; its own answer then says what it left.
async function stopWork(prefix) {
  try {
    await host.call("StopWork");
    const text = document.getElementById(prefix + "-progress-text");
    if (text) text.textContent = "正在停止，请稍候...";
  } catch (e) { /* the work goes on and answers as usual */ }
}

// A text of the program shown in the common dialog: marks written as text, lines as breaks.
function pageTextOf(text) {
  return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\n/g, "<br />");
}

// What an interrupted earlier backup or restore left is cleaned up once the page is there.
async function cleanUpUnfinishedWork() {
  const text = await host.call("CleanUpUnfinishedWork");
  if (text) showCommonModal("上次的备份或恢复没有完成", pageTextOf(text));
}

async function selectBackupFolder() {
  try {
    const folder = await host.call("SelectBackupFolder");
    if (folder) document.getElementById("backup-path-input").value = folder;
  } catch (e) { /* the field keeps its text */ }
}

let backupRunning = false;

async function startBackup() {
  // A second click while a backup runs leaves it and its progress alone.
  if (backupRunning) return;
  const log = document.getElementById("backup-log");
  const viewButton = document.getElementById("view-backup-btn");
  const paths = backupItems.filter((entry) => !entry.type && entry.checked).map((entry) => entry.path);
  if (paths.length === 0) {
    setLogText(log, "错误: 请至少选择一个备份内容");
    viewButton.hidden = true;
    return;
  }
  setLogText(log, "正在开始备份，请稍候...");
  viewButton.hidden = true;
  const backupPath = document.getElementById("backup-path-input").value;
  backupRunning = true;
  showCopyProgress("backup", null);
  document.getElementById("backup-stop-btn").hidden = false;
  try {
    // A text when everything was backed up; otherwise the folder and the report of what was not.
    const answer = await host.call("PerformBackup", backupPath, paths);
    const folder = typeof answer === "string" ? answer : answer.folder;
    setLogText(log, typeof answer === "string" ? "已经成功备份到: " + folder : answer.report);
    viewButton.hidden = false;
    viewButton.onclick = () => host.call("OpenFolder", folder).catch((e) => console.error(e));
  } catch (e) {
    setLogText(log, "备份失败: " + (e && e.message !== undefined ? e.message : e));
  } finally {
    backupRunning = false;
    hideCopyProgress("backup");
  }
}

function setBackupAll(flag) {
  for (const entry of backupItems) if (!entry.type) entry.checked = flag;
  renderBackupItems();
}

function setBackupDefault() {
  backupItems.forEach((entry, index) => {
    if (!entry.type) entry.checked = initialBackupState[index].checked;
  });
  renderBackupItems();
}

async function initBackupPath() {
  try {
    const folder = await host.call("GetDefaultBackupPath");
    document.getElementById("backup-path-input").value = folder || "";
  } catch (e) { /* the placeholder shows */ }
}

host.on("backup-progress", (figures) => {
  if (backupRunning) showCopyProgress("backup", figures);
});
