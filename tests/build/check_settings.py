#!/usr/bin/env python3
"""The build step that turns a distribution's settings file into the page's settings.js and the
relay's rules: what it writes for a small file (a value with quotes and a backslash stays
itself in both), and that a file it cannot use stops it with the value's name, writing nothing.
Usage: check_settings.py CMAKE SETTINGS_SCRIPT"""
import copy
import json
import os
import subprocess
import sys
import tempfile

cmake, script = sys.argv[1], sys.argv[2]
failures = []

GOOD = {
    "page": {
        "serviceTabs": [{"id": "svc-quote", "label": "行情", "urlBase": "https://quote.dist.cn/q?f=a&bg=000000"}],
        "aboutUrlBase": "https://www.dist.cn/about",
        "aiChatUrl": "https://chat.dist.cn/",
        "fontDownloadUrl": "https://www.dist.cn/fonts",
        "cookiePriming": ["https://quote.dist.cn/prime"],
    },
    "relay": {
        "allowedOrigins": ["https://www.dist.cn"],
        "allowedDomains": ["dist.cn"],
        "userAgentRules": [{"ending": "dist.cn", "userAgent": "Agent \"quoted\" \\ 1.0"}],
    },
}


def changed(change):
    settings = copy.deepcopy(GOOD)
    change(settings)
    return settings


# name, the settings (or a text that is not JSON), the text the failure must name
CASES = [
    ("a whole file", GOOD, None),
    ("not JSON", "{ page: ", "settings.json"),
    ("no web tabs", changed(lambda s: s["page"].pop("serviceTabs")), "page.serviceTabs is missing"),
    ("no tab at all", changed(lambda s: s["page"].update(serviceTabs=[])), "page.serviceTabs is empty"),
    ("a tab without its address", changed(lambda s: s["page"]["serviceTabs"][0].pop("urlBase")),
     "page.serviceTabs.0.urlBase is missing"),
    ("a tab id the page cannot use", changed(lambda s: s["page"]["serviceTabs"][0].update(id="Svc Quote")),
     "page.serviceTabs.0.id"),
    ("an address that is not http", changed(lambda s: s["page"].update(aiChatUrl="javascript:alert(1)")),
     "page.aiChatUrl is not an http or https address"),
    ("a frame address of the wrong kind", changed(lambda s: s["page"].update(cookiePriming=[3])),
     "page.cookiePriming.0 is NUMBER, not STRING"),
    ("an origin with a path", changed(lambda s: s["relay"].update(allowedOrigins=["https://www.dist.cn/x"])),
     "relay.allowedOrigins.0 is not an origin"),
    ("a domain in capitals", changed(lambda s: s["relay"].update(allowedDomains=["Dist.CN"])),
     "relay.allowedDomains.0 is not a lower-case host name"),
    ("a misspelt key", changed(lambda s: s["relay"].update(allowedDomain=["dist.cn"])),
     "relay has an unknown key allowedDomain"),
    ("a user agent with a line break", changed(lambda s: s["relay"]["userAgentRules"][0].update(userAgent="a\nb")),
     "relay.userAgentRules.0.userAgent holds a control character"),
    # Taken, and written so that no letter case of "</script" ends the page's inline script.
    ("a page value that would end its script",
     changed(lambda s: s["page"]["serviceTabs"][0].update(label="</SCRIPT><img src=x onerror=alert(1)></script>")), None),
]

for name, settings, error in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "settings.json")
        with open(source, "w", encoding="utf-8") as f:
            f.write(settings if isinstance(settings, str) else json.dumps(settings, ensure_ascii=False))
        page, cpp = os.path.join(tmp, "settings.js"), os.path.join(tmp, "settings.cpp")
        run = subprocess.run([cmake, f"-DINPUT={source}", f"-DPAGE_OUTPUT={page}", f"-DCPP_OUTPUT={cpp}", "-P", script],
                             capture_output=True, text=True)
        if error is not None:
            # CMake wraps its messages: compare with the line breaks taken out.
            if run.returncode == 0 or error not in " ".join(run.stderr.split()) or os.path.exists(page) or os.path.exists(cpp):
                failures.append(f"{name}: status {run.returncode}, written: {os.path.exists(page)}/{os.path.exists(cpp)}, "
                                f"message: {run.stderr.strip()!r}")
            continue
        if run.returncode != 0:
            failures.append(f"{name}: status {run.returncode}, {run.stderr.strip()}")
            continue
        # The page's part is the object itself; the relay's values are C++ literals of themselves.
        script_text = open(page, encoding="utf-8").read()
        prefix = "const BORVANT_SETTINGS = "
        body = script_text[script_text.index(prefix) + len(prefix):].rstrip().rstrip(";")
        if json.loads(body) != settings["page"] or "</script" in script_text.lower():
            failures.append(f"{name}: settings.js holds {body}")
        code = open(cpp, encoding="utf-8").read()
        for literal in ['"https://www.dist.cn"', '"dist.cn"', r'"Agent \"quoted\" \\ 1.0"']:
            if literal not in code:
                failures.append(f"{name}: the relay's source lacks {literal}:\n{code}")

for f in failures:
    print("settings:", f)
print(f"settings file step: {len(CASES) - len(failures)} of {len(CASES)} cases as expected")
sys.exit(1 if failures else 0)
