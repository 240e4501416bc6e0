#!/usr/bin/env python3
"""What a package lacks to be a release, judged from the distributor's inputs: a settings file
whose addresses are real (none under a domain reserved for examples and tests), and the four
table-header files under Sarasa/ and Borvant/ of the header folder. scripts/package names and
describes a package with anything missing as a test build; check_package.py reads the same
judgement back. Run as a program it prints what is missing, one line each:
    release_inputs.py [--settings FILE] [--headers FOLDER]"""
import argparse
import json
import os
from urllib.parse import urlsplit

HEADER_FILES = [f"{preset}/{name}" for preset in ("Sarasa", "Borvant") for name in ("diycol.dat", "col_width.dat")]

# Names that can never be a distributor's real site (RFC 2606 and RFC 6761).
RESERVED_ENDINGS = (".example", ".test", ".invalid", ".localhost", ".example.com", ".example.net", ".example.org")
RESERVED_NAMES = ("example", "test", "invalid", "localhost", "example.com", "example.net", "example.org")


def is_placeholder(host):
    host = host.lower().rstrip(".")
    return host in RESERVED_NAMES or host.endswith(RESERVED_ENDINGS)


def settings_hosts(settings):
    """Every host the settings name: the page's addresses, the relay's origins and domains."""
    page, relay = settings["page"], settings["relay"]
    addresses = [tab["urlBase"] for tab in page["serviceTabs"]]
    addresses += [page["aboutUrlBase"], page["aiChatUrl"], page["fontDownloadUrl"], *page["cookiePriming"]]
    addresses += relay["allowedOrigins"]
    return [urlsplit(a).hostname or "" for a in addresses] + list(relay["allowedDomains"])


def missing(settings_path, headers_path):
    """What is missing, each as (English for the distributor, Chinese for 使用说明.txt)."""
    found = []
    if not settings_path:
        found.append(("no settings file given: the example settings, whose addresses are placeholders, are inside",
                      "网页标签、关于页、豆包、字体下载页和加速器的地址是示例占位地址，无法使用"))
    else:
        with open(settings_path, encoding="utf-8") as f:
            placeholders = sorted({h for h in settings_hosts(json.load(f)) if is_placeholder(h)})
        if placeholders:
            found.append((f"the settings file {settings_path} names placeholder hosts: {', '.join(placeholders)}",
                          "设置中有示例占位地址：" + "、".join(placeholders)))
    for name in HEADER_FILES:
        if not headers_path or not os.path.isfile(os.path.join(headers_path, name)):
            where = f"in {headers_path}" if headers_path else "(no table-header folder given)"
            found.append((f"no table-header file {name} {where}",
                          f"缺少表头文件 col\\{name.replace('/', chr(92))}，选择对应字体方案时表头不会更新"))
    return found


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--settings")
    parser.add_argument("--headers")
    args = parser.parse_args()
    for english, _ in missing(args.settings, args.headers):
        print(english)
