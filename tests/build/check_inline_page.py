#!/usr/bin/env python3
"""The build step that writes the page's scripts and panels inline: what it writes for a small
page, and that it stops with a clear message, writing nothing, on a file it cannot use.
Usage: check_inline_page.py CMAKE INLINE_PAGE_SCRIPT"""
import os
import subprocess
import sys
import tempfile

cmake, script = sys.argv[1], sys.argv[2]
failures = []

FRAME = """<div class="box">
<!-- panel:clock -->
<!-- panel:plain -->
</div>
<script src="settings.js"></script>
<script src="product.js"></script>
<script>frame();</script>
<script src="panels/clock/clock.js"></script>
"""
FILES = {
    "source/settings.js": "const S = {a: 'x;y'};\n",
    "source/panels/clock/clock.html": "<div id=\"clock\">${not a variable}</div>\n",
    "source/panels/clock/clock.css": "#clock { color: red; }\n",
    "source/panels/clock/clock.js": "const text = `${S.a}\\\\n`;\n",
    "source/panels/plain/plain.html": "<div id=\"plain\"></div>\n",
    "generated/product.js": "const APP_VERSION = \"X.1\";\n",
}
EXPECTED = """<div class="box">
<style>
#clock { color: red; }
</style>
<div id="clock">${not a variable}</div>
<div id="plain"></div>
</div>
<script>
const S = {a: 'x;y'};
</script>
<script>
const APP_VERSION = "X.1";
</script>
<script>frame();</script>
<script>
const text = `${S.a}\\\\n`;
</script>
"""

# name, files changed from the good set (None removes one), the text the failure must name
CASES = [
    ("the page as written", {}, None),
    ("a panel without markup", {"source/panels/plain/plain.html": None}, "plain.html"),
    ("a script that is missing", {"source/settings.js": None}, "settings.js"),
    ("a script that would end its element early", {"source/panels/clock/clock.js": "x = '</script>';\n"}, "</script"),
]

for name, changes, error in CASES:
    failed_before = len(failures)
    with tempfile.TemporaryDirectory() as tmp:
        files = {**FILES, **changes}
        for relative, text in files.items():
            if text is None:
                continue
            path = os.path.join(tmp, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        with open(os.path.join(tmp, "index.html"), "w", encoding="utf-8") as f:
            f.write(FRAME)
        output = os.path.join(tmp, "out.html")
        run = subprocess.run([cmake, f"-DINPUT={tmp}/index.html", f"-DSOURCE_DIR={tmp}/source",
                              f"-DGENERATED_DIR={tmp}/generated", f"-DOUTPUT={output}", "-P", script],
                             capture_output=True, text=True)
        if error is None:
            written = open(output, encoding="utf-8").read() if os.path.exists(output) else None
            if run.returncode != 0 or written != EXPECTED:
                failures.append(f"{name}: status {run.returncode}, {run.stderr.strip()}\n{written}")
        elif run.returncode == 0 or error not in run.stderr or os.path.exists(output):
            failures.append(f"{name}: status {run.returncode}, output written: {os.path.exists(output)}, "
                            f"message: {run.stderr.strip()!r}")
        print(("FAIL " if len(failures) > failed_before else "ok   ") + name, flush=True)

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
