// The restore list: the backup list's entries, every item unselected.
const restoreItems = backupItems.map((entry) =>
  entry.type ? { ...entry } : { title: entry.title, path: entry.path, checked: false });

function renderRestoreItems() {
  renderItemList("restore", restoreItems, true);
}

async function selectRestoreFolder(which) {
  const title = which === "source" ? "选择助手备份目录或另一版本通达信" : "选择要导入的目标版本通达信";
  const field = document.getElementById(which === "source" ? "restore-source-input" : "restore-target-input");
  try {
    const folder = await host.call("SelectFolder", title);
    if (folder) field.value = folder;
  } catch (e) { /* the field keeps its text */ }
}

function setRestoreAll(flag) {
  for (const entry of restoreItems) if (!entry.type) entry.checked = flag;
  renderRestoreItems();
}

function invertRestoreSelection() {
  for (const entry of restoreItems) if (!entry.type) entry.checked = !entry.checked;
  renderRestoreItems();
}

// Every message replaces the whole text of the log.
function setRestoreLog(text) {
  document.getElementById("restore-log").textContent = text;
}

function restoreFields() {
  return {
    source: document.getElementById("restore-source-input").value.trim(),
    target: document.getElementById("restore-target-input").value.trim(),
    paths: restoreItems.filter((entry) => !entry.type && entry.checked).map((entry) => entry.path),
  };
}

async function startRestore() {
  const { source, target, paths } = restoreFields();
  if (!source) return setRestoreLog("错误: 请先选择恢复来源目录");
  if (!target) return setRestoreLog("错误: 请先选择恢复目标目录");
  if (paths.length === 0) return setRestoreLog("错误: 请至少选择一个恢复内容");
  let message;
  try {
    message = await host.call("ValidateRestorePaths", source, target, paths);
  } catch (e) {
    return setRestoreLog(e && e.message !== undefined ? e.message : String(e));
  }
  if (message) return showCommonModal("提示", message);
  // An unfinished backup as the source, or the running tool's own folder that is skipped, is
  // said before anything moves; confirming it is the explicit consent the restore then needs.
  let warning = "";
  try {
    warning = await host.call("CheckRestoreSource", source, target, paths);
  } catch (e) { /* the restore itself refuses what it must */ }
  // What will happen to each chosen item, with the two paths and the totals.
  let preview = "";
  setRestoreLog("正在比较数据来源与目标位置，请稍候...");
  try {
    preview = await host.call("PreviewRestore", source, target, paths);
  } catch (e) { /* the confirmation goes without it */ }
  setRestoreLog("");
  showCommonModal("请再次确认", (warning ? warning + "<br /><br />" : "") + (preview ? preview + "<br /><br />" : "") +
    "数据来源 和 目标位置 路径是正确？<br />操作错误可能导致数据混乱或丢失！",
    () => (warning ? executeRestore(true) : executeRestore()), () => {});
}

let restoreRunning = false;

// A running target Tdx is reported back as a question; the call is made again once the user
// confirms.
async function executeRestore(tdxClosed) {
  if (restoreRunning) return;
  const { source, target, paths } = restoreFields();
  setRestoreLog("正在执行数据恢复，请稍候...");
  restoreRunning = true;
  showCopyProgress("restore", null);
  document.getElementById("restore-stop-btn").hidden = false;
  try {
    const answer = await host.call("PerformRestore", source, target, paths, ...(tdxClosed ? [true] : []));
    if (answer && answer.tdxRunning) {
      setRestoreLog("目标位置的通达信正在运行，等待确认...");
      // "确定" calls again, and the program looks again whether Tdx still runs.
      showCommonModal("请先关闭通达信", answer.question, () => executeRestore(true),
        () => setRestoreLog("已取消恢复：目标位置的通达信正在运行，没有改动任何文件。"));
      return;
    }
    setRestoreLog(answer);
  } catch (e) {
    setRestoreLog(e && e.message !== undefined ? e.message : String(e));
  } finally {
    restoreRunning = false;
    hideCopyProgress("restore");
  }
}

// "撤销上次恢复": the target's last restore undone from its archive, after a confirmation.
function undoLastRestore() {
  const target = document.getElementById("restore-target-input").value.trim();
  if (!target) return showCommonModal("提示", "请先选择目标位置");
  showCommonModal("撤销上次恢复", "目标位置：" + pageTextOf(target) +
    "<br />把上次恢复替换掉的项目从存档放回，删除上次恢复新增的项目。<br />恢复之后改动过的项目会使撤销被拒绝。",
    () => executeUndo(target), () => {});
}

async function executeUndo(target, tdxClosed) {
  if (restoreRunning) return;
  setRestoreLog("正在撤销上次恢复，请稍候...");
  try {
    const answer = await host.call("UndoLastRestore", target, ...(tdxClosed ? [true] : []));
    if (answer && answer.tdxRunning) {
      setRestoreLog("目标位置的通达信正在运行，等待确认...");
      showCommonModal("请先关闭通达信", answer.question, () => executeUndo(target, true),
        () => setRestoreLog("已取消撤销：目标位置的通达信正在运行，没有改动任何文件。"));
      return;
    }
    setRestoreLog(answer);
  } catch (e) {
    setRestoreLog(e && e.message !== undefined ? e.message : String(e));
  }
}

function openRestoreTarget() {
  const target = document.getElementById("restore-target-input").value.trim();
  if (!target) return showCommonModal("提示", "请先选择目标位置");
  host.call("OpenFolder", target).catch((e) => console.error(e));
}

host.on("restore-progress", (figures) => {
  if (restoreRunning) showCopyProgress("restore", figures);
});
