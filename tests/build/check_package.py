#!/usr/bin/env python3
"""Reads the package back: one folder, Borvant工具, holding exactly the stripped Borvant.exe,
the table-header files and the WebView2 installer the distributor gave (each whole, byte for
byte), 使用说明.txt, 更新说明.txt and THIRD-PARTY-NOTICES.txt; the zip's name says the
version, the commit unless the tree is a tagged release, and -test when the inputs lack what a
release needs (tests/build/release_inputs.py); the program holds the settings it was built
with and none of the example's placeholders unless it is a test build; its signature, when
one was asked for, verifies and is the given certificate's; the program's resources are
intact; its debug link names the .debug file beside the zip with the right checksum, so that
addr2line resolves an address of the stripped program to a source line; and the notices cover
every library the link map and the compiler's header dependencies show.
Usage: check_package.py ZIP Borvant.exe.debug WINDOWS_BUILD_DIR [--settings FILE]
           [--headers FOLDER] [--installer FILE] [--signer-sha256 HEX [--ca FILE] [--timestamped]]
--ca names the roots of both the signature's and the timestamp's chains."""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from urllib.parse import urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import release_inputs  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
parser = argparse.ArgumentParser()
parser.add_argument("zip")
parser.add_argument("debug")
parser.add_argument("build")
parser.add_argument("--settings")
parser.add_argument("--headers")
parser.add_argument("--installer")
parser.add_argument("--signer-sha256")
parser.add_argument("--ca")
parser.add_argument("--timestamped", action="store_true")
args = parser.parse_args()
zip_path, debug_path, build = args.zip, args.debug, args.build
problems = []
FOLDER = "Borvant工具/"


def tool(name, *arguments):
    return subprocess.run([f"x86_64-w64-mingw32-{name}", *arguments], capture_output=True, text=True).stdout


def git(*arguments):
    result = subprocess.run(["git", "-C", ROOT, *arguments], capture_output=True, text=True)
    return result.returncode, result.stdout.strip()


def carried_forms(value):
    """The byte forms a value may take inside the program: as the C++ literal carries it (UTF-8),
    or as the page's inline script does (JSON, non-ASCII and "<" written as \\u escapes)."""
    in_page = json.dumps(value)[1:-1].replace("<", "\\u003c")
    return {value.encode(), in_page.encode()}


def setting_values(settings):
    """The values as the program carries them: the page's ids and addresses, the relay's rules."""
    page, relay = settings["page"], settings["relay"]
    values = [t["id"] for t in page["serviceTabs"]] + [t["urlBase"] for t in page["serviceTabs"]]
    values += [page["aboutUrlBase"], page["aiChatUrl"], page["fontDownloadUrl"], *page["cookiePriming"]]
    values += relay["allowedOrigins"] + relay["allowedDomains"]
    return values + [v for rule in relay["userAgentRules"] for v in (rule["ending"], rule["userAgent"])]


version = subprocess.run(["cmake", "-P", os.path.join(ROOT, "cmake", "print_version.cmake")],
                         capture_output=True, text=True).stdout.strip()
lacking = release_inputs.missing(args.settings, args.headers)
tagged = git("describe", "--exact-match", "--tags", "HEAD")[0] == 0
unchanged = git("diff", "--quiet", "HEAD")[0] == 0
identity = ""
if not (tagged and unchanged):
    code, commit = git("rev-parse", "--short=10", "HEAD")
    identity = (commit if code == 0 else "unknown") + ("" if unchanged else "-modified")
expected_name = f"Borvant-{version}{'-' + identity if identity else ''}{'-test' if lacking else ''}-win64.zip"
if os.path.basename(zip_path) != expected_name:
    problems.append(f"the zip is named {os.path.basename(zip_path)}, not {expected_name}")

# The names: the program, the three texts, the header files and the installer that were given.
sources = {}
for name in release_inputs.HEADER_FILES:
    if args.headers and os.path.isfile(os.path.join(args.headers, name)):
        sources[f"col/{name}"] = os.path.join(args.headers, name)
if args.installer:
    sources["MicrosoftEdgeWebview2Setup.exe"] = args.installer
expected = {FOLDER + n for n in ["Borvant.exe", "使用说明.txt", "更新说明.txt", "THIRD-PARTY-NOTICES.txt", *sources]}

with tempfile.TemporaryDirectory() as tmp, zipfile.ZipFile(zip_path) as z:
    names = {n for n in z.namelist() if not n.endswith("/")}
    if names != expected:
        problems.append(f"zip names: extra {sorted(names - expected)}, missing {sorted(expected - names)}")
    if any(not n.startswith(FOLDER) for n in z.namelist()):
        problems.append("the zip has entries outside its Borvant工具 folder")
    bad = z.testzip()
    if bad:
        problems.append(f"{bad} is damaged in the zip")
    z.extractall(tmp)
    for name, source in sources.items():
        if FOLDER + name in names and open(source, "rb").read() != z.read(FOLDER + name):
            problems.append(f"{name} differs from {source}")
    tmp_folder, tmp = tmp, os.path.join(tmp, FOLDER)
    exe = os.path.join(tmp, "Borvant.exe")
    program = open(exe, "rb").read()

    # The settings it was built with are inside: the page's and the relay's values, as the
    # page and the C++ literals carry them (UTF-8). Only a test build may hold placeholders.
    settings_file = args.settings or os.path.join(ROOT, "resources", "settings", "example.json")
    for value in setting_values(json.load(open(settings_file, encoding="utf-8"))):
        if not any(form in program for form in carried_forms(value)):
            problems.append(f"Borvant.exe lacks the setting {value} of {settings_file}")
    if not lacking:
        example = json.load(open(os.path.join(ROOT, "resources", "settings", "example.json"), encoding="utf-8"))
        for value in setting_values(example):
            # The view serves the program's own page under https://borvant.example, which is no
            # setting.
            if value in "https://borvant.example" or not any(map(release_inputs.is_placeholder, [value, urlsplit(value).hostname or ""])):
                continue
            if any(form in program for form in carried_forms(value)):
                problems.append(f"the release's Borvant.exe still holds the example's {value}")

    # The signature: intact, the given certificate's, trusted through the given root.
    trust = ["-CAfile", args.ca, "-TSA-CAfile", args.ca] if args.ca else []
    verify = subprocess.run(["osslsigncode", "verify", "-in", exe, *trust,
                             *(["-require-leaf-hash", f"sha256:{args.signer_sha256}"] if args.signer_sha256 else [])],
                            capture_output=True, text=True)
    if args.signer_sha256:
        if verify.returncode != 0:
            problems.append("the signature does not verify:\n" + verify.stdout + verify.stderr)
        if args.timestamped and "Timestamp Server Signature verification: ok" not in verify.stdout:
            problems.append("the signature has no timestamp that verifies:\n" + verify.stdout)
        # The signature covers the file as shipped: a changed byte must break it.
        tampered = os.path.join(tmp_folder, "tampered.exe")
        changed = bytearray(program)
        at = program.find(b"This program cannot be run in DOS mode")
        changed[at] ^= 0x20
        open(tampered, "wb").write(changed)
        if subprocess.run(["osslsigncode", "verify", "-in", tampered, *trust],
                          capture_output=True).returncode == 0:
            problems.append("the signature still verifies with a byte of the program changed")
    elif "No signature found" not in verify.stdout + verify.stderr:
        problems.append("Borvant.exe carries a signature nobody asked for")

    # Stripped: no debug sections and no symbol table left, a debug link instead.
    sections = tool("objdump", "-h", exe)
    if ".debug_" in sections:
        problems.append("Borvant.exe still holds debug sections")
    if ".gnu_debuglink" not in sections:
        problems.append("Borvant.exe has no debug link")
    size = os.path.getsize(exe)
    if not 1_000_000 < size < 8_000_000:
        problems.append(f"Borvant.exe is {size} bytes")
    if tool("nm", exe).strip():
        problems.append("Borvant.exe still holds its symbol table")

    # The resources, read as Windows will (the same check as for the built program).
    check = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "build", "check_windows_exe.py"), exe,
                            os.path.join(build, "product.json")],
                           capture_output=True, text=True)
    if check.returncode:
        problems.append("the packed Borvant.exe fails its resource check:\n" + check.stdout + check.stderr)

    # The debug link: the .debug file's name, padding to four bytes, its CRC-32.
    link_file = os.path.join(tmp, "debuglink")
    copy = os.path.join(tmp, "copy.exe")
    subprocess.run(["x86_64-w64-mingw32-objcopy", f"--dump-section=.gnu_debuglink={link_file}", exe, copy],
                   check=True)
    link = open(link_file, "rb").read()
    os.remove(link_file)
    os.remove(copy)
    linked_name = link[:link.index(b"\0")].decode()
    crc = struct.unpack_from("<I", link, len(link) - 4)[0]
    debug = open(debug_path, "rb").read()
    if linked_name != "Borvant.exe.debug":
        problems.append(f"the debug link names {linked_name}")
    if crc != zlib.crc32(debug):
        problems.append("the debug link's checksum does not match Borvant.exe.debug")

    # An address of the stripped program resolves to its source line through the link, and
    # only through it.
    mains = [line.split()[0] for line in tool("nm", debug_path).splitlines() if line.endswith(" T main")]
    if len(mains) != 1:
        problems.append("Borvant.exe.debug has no single main")
    else:
        address = "0x" + mains[0]
        alone = tool("addr2line", "-f", "-e", exe, address)
        shutil.copy(debug_path, os.path.join(tmp, "Borvant.exe.debug"))
        linked = tool("addr2line", "-f", "-e", exe, address)
        if not re.search(r"^main\n.*src/app/main\.cpp:\d+", linked, re.M):
            problems.append(f"main at {address} does not resolve through the debug link: {linked!r}")
        if "main.cpp" in alone:
            problems.append("the stripped program resolves addresses without its .debug file")

    # The texts: Windows text files (UTF-8 with a byte-order mark for Notepad, CRLF).
    texts = {}
    for name in ["使用说明.txt", "更新说明.txt"]:
        raw = open(os.path.join(tmp, name), "rb").read()
        if not raw.startswith(b"\xef\xbb\xbf"):
            problems.append(f"{name} has no UTF-8 byte-order mark")
        texts[name] = raw.decode("utf-8-sig")
        if "\n" in texts[name].replace("\r\n", ""):
            problems.append(f"{name} has a line without CRLF")
        if re.search(r"@[A-Z_]+@", texts[name]):
            problems.append(f"{name} keeps a marker: {re.search(r'@[A-Z_]+@', texts[name]).group()}")
    guide = texts["使用说明.txt"]
    # What the guide must say, and what it must not, for this package.
    says = [f"Borvant {version}", "Borvant工具", "TdxW.exe", "卸载", "%LOCALAPPDATA%\\borvant", "更新说明.txt"]
    says += [identity] if identity else []
    says += ["测试版"] + [chinese for _, chinese in lacking] if lacking else []
    says += ["MicrosoftEdgeWebview2Setup.exe"] if args.installer else ["https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/"]
    unsigned = ["解除锁定", "Windows 已保护你的电脑", "仍要运行"]
    says += [] if args.signer_sha256 else unsigned
    for needle in says:
        if needle not in guide:
            problems.append(f"使用说明.txt lacks {needle}")
    for needle in ([] if lacking else ["测试版"]) + (unsigned if args.signer_sha256 else []) + \
            ([] if args.installer else ["MicrosoftEdgeWebview2Setup.exe"]):
        if needle in guide:
            problems.append(f"使用说明.txt says {needle}, which does not hold for this package")
    if version not in texts["更新说明.txt"]:
        problems.append(f"更新说明.txt has no section for {version}")
    notices = open(os.path.join(tmp, "THIRD-PARTY-NOTICES.txt"), encoding="utf-8").read()

# Every library linked in, by the link map (archives that gave members) and by the headers the
# program's own sources include (header-only libraries leave no archive), has its notice.
notice_of = {
    "libstdc++.a": "libstdc++", "libsupc++.a": "libstdc++", "libgcc.a": "libgcc", "libgcc_eh.a": "libgcc",
    "libwinpthread.a": "winpthreads", "libpthread.a": "winpthreads", "libz.a": "zlib",
    "libmingw32.a": "mingw-w64 runtime", "libmingwex.a": "mingw-w64 runtime", "libmoldname.a": "mingw-w64 runtime",
    "libmsvcrt.a": "mingw-w64 runtime", "libucrt.a": "mingw-w64 runtime", "libucrtbase.a": "mingw-w64 runtime",
}
mingw_lib = "/usr/x86_64-w64-mingw32/lib/"
archives = {os.path.normpath(a) for a in re.findall(r"^(/\S+\.a)\(", open(os.path.join(build, "Borvant.map"), encoding="utf-8").read(), re.M)}
for archive in sorted(archives):
    name = os.path.basename(archive)
    if archive.startswith(os.path.abspath(build)):
        continue  # the program's own libraries
    need = notice_of.get(name)
    if need is None and archive.startswith(mingw_lib):
        need = "mingw-w64 runtime"  # an import library of a Windows DLL, or another runtime part
    if need is None:
        problems.append(f"the link map shows {archive}, which the notices do not know")
    elif need not in notices:
        problems.append(f"THIRD-PARTY-NOTICES.txt has no notice for {need} ({name})")
# `ninja -t deps` lists each object's headers under a line naming the object; only the
# program's own sources (src/) count.
deps, own = [], False
for line in subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True).stdout.splitlines():
    if line and not line[0].isspace():
        own = line.startswith("src/")
    elif own:
        deps.append(line.strip())
deps = "\n".join(deps)
for folder, need in [("deps-include/boost/", "Boost"), ("deps-include/nlohmann/", "nlohmann/json")]:
    if folder in deps and need not in notices:
        problems.append(f"the program includes {folder} but the notices lack {need}")

for p in problems:
    print("package:", p)
for english, _ in lacking:
    print("package: test build:", english)
verdict = "FAILED" if problems else ("a test build, not for users" if lacking else "ok, a release")
print(f"{os.path.basename(zip_path)}: {os.path.getsize(zip_path)} bytes, {len(expected)} files, "
      f"{'signed' if args.signer_sha256 else 'unsigned'}, {verdict}")
sys.exit(1 if problems else 0)
