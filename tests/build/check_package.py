#!/usr/bin/env python3
"""Reads the release package back: the zip holds exactly the stripped Borvant.exe, the col\\
folders with table-header files, 使用说明.txt and THIRD-PARTY-NOTICES.txt, each whole; the
program's resources are intact; its debug link names the .debug file beside the zip with the
right checksum, so that addr2line resolves an address of the stripped program to a source
line; and the notices cover every library the link map and the compiler's header
dependencies show.
Usage: check_package.py Borvant-<version>-win64.zip Borvant.exe.debug WINDOWS_BUILD_DIR"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
zip_path, debug_path, build = sys.argv[1], sys.argv[2], sys.argv[3]
problems = []


def tool(name, *args):
    return subprocess.run([f"x86_64-w64-mingw32-{name}", *args], capture_output=True, text=True).stdout


def product_version():
    return subprocess.run(["cmake", "-P", os.path.join(ROOT, "cmake", "print_version.cmake")],
                          capture_output=True, text=True).stdout.strip()


version = product_version()
if os.path.basename(zip_path) != f"Borvant-{version}-win64.zip":
    problems.append(f"the zip is named {os.path.basename(zip_path)}, not for version {version}")

# The names: the program, the two texts, and each preset's table-header files when present.
expected = {"Borvant.exe", "使用说明.txt", "THIRD-PARTY-NOTICES.txt"}
col = os.path.join(ROOT, "resources", "col")
for preset in sorted(os.listdir(col)):
    for name in sorted(os.listdir(os.path.join(col, preset))):
        if name != "README.txt":
            expected.add(f"col/{preset}/{name}")

with tempfile.TemporaryDirectory() as tmp, zipfile.ZipFile(zip_path) as z:
    names = set(z.namelist())
    if names != expected:
        problems.append(f"zip names: extra {sorted(names - expected)}, missing {sorted(expected - names)}")
    bad = z.testzip()
    if bad:
        problems.append(f"{bad} is damaged in the zip")
    z.extractall(tmp)
    for name in expected & names:
        if name.startswith("col/"):
            source = os.path.join(col, name[4:])
            if os.path.getsize(source) != z.getinfo(name).file_size:
                problems.append(f"{name}: {z.getinfo(name).file_size} bytes, the source has {os.path.getsize(source)}")
    exe = os.path.join(tmp, "Borvant.exe")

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
    guide = open(os.path.join(tmp, "使用说明.txt"), "rb").read()
    if not guide.startswith(b"\xef\xbb\xbf"):
        problems.append("使用说明.txt has no UTF-8 byte-order mark")
    guide_text = guide.decode("utf-8-sig")
    if "\n" in guide_text.replace("\r\n", ""):
        problems.append("使用说明.txt has a line without CRLF")
    for needle in [f"Borvant {version}", "Borvant工具", "TdxW.exe", "卸载", "%LOCALAPPDATA%\\borvant"]:
        if needle not in guide_text:
            problems.append(f"使用说明.txt lacks {needle}")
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
print(f"{os.path.basename(zip_path)}: {os.path.getsize(zip_path)} bytes, {len(expected)} files, "
      f"{'ok' if not problems else 'FAILED'}")
sys.exit(1 if problems else 0)
