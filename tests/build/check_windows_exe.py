#!/usr/bin/env python3
"""Checks the Windows executable: a PE32+ GUI program whose resources hold the manifest,
the version block and the nine-image program icon. Reads the resources back with mingw's
windres, so it sees what Windows will see. The expected name and version come from the
product.json that the build writes beside the executable, or the one named second.
Usage: check_windows_exe.py Borvant.exe [product.json]"""
import json
import os
import struct
import subprocess
import sys
import tempfile

exe = sys.argv[1]
problems = []
product_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(exe)), "product.json")
product = json.load(open(product_path, encoding="utf-8"))

header = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True).stdout
if "pei-x86-64" not in header:
    problems.append("not a PE32+ x86-64 image")
if "(Windows GUI)" not in header:
    problems.append("not a Windows GUI program")
if "libwinpthread" in header or "libstdc++" in header:
    problems.append("depends on a MinGW DLL")

with tempfile.TemporaryDirectory() as tmp:
    res_path = os.path.join(tmp, "out.res")
    subprocess.run(["x86_64-w64-mingw32-windres", "-J", "coff", "-O", "res", "-i", exe, "-o", res_path], check=True)
    data = open(res_path, "rb").read()


def read_id(buf, at):
    if struct.unpack_from("<H", buf, at)[0] == 0xFFFF:
        return struct.unpack_from("<H", buf, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", buf, end)[0] != 0:
        end += 2
    return buf[at:end].decode("utf-16-le"), end + 2


resources = {}
at = 0
while at < len(data):
    size, header_size = struct.unpack_from("<II", data, at)
    rtype, p = read_id(data, at + 8)
    name, p = read_id(data, p)
    body = data[at + header_size: at + header_size + size]
    if size:
        resources.setdefault(rtype, []).append((name, body))
    at += header_size + size
    at = (at + 3) & ~3

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

manifest = b"".join(b for _, b in resources.get(RT_MANIFEST, [])).decode("utf-8", "replace")
for needle in ['level="asInvoker"', ">true</dpiAware>", ">permonitorv2,system</dpiAwareness>",
               'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
               f'name="{product["name"]}" version="{product["fileVersion"]}"',
               "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
               "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]:
    if needle not in manifest:
        problems.append("manifest lacks " + needle)

version = b"".join(b for _, b in resources.get(RT_VERSION, [])).decode("utf-16-le", "replace")
for key, value in [("ProductName", product["name"]), ("FileDescription", product["name"]),
                   ("FileVersion", product["version"]), ("ProductVersion", product["version"]),
                   ("LegalCopyright", product["copyright"])]:
    if f"{key}\0{value}\0" not in version.replace("\0\0", "\0"):
        problems.append(f"version block lacks {key} = {value}")
# Chinese (PRC), 0x0804, in Unicode (1200): the texts' block is named by both, and the
# translation table lists the pair Windows picks the texts by.
if "080404b0" not in version:
    problems.append("version block has no string table for zh-CN (080404b0)")
if "Translation" not in version or struct.pack("<HH", 0x0804, 1200) not in b"".join(b for _, b in resources.get(RT_VERSION, [])):
    problems.append("version block does not list the translation zh-CN 0x0804, 1200")
# The four numbers of the fixed part, after its signature: file version, then product version.
fixed = b"".join(b for _, b in resources.get(RT_VERSION, []))
at = fixed.find(struct.pack("<I", 0xFEEF04BD))
numbers = [int(n) for n in product["fileVersion"].split(".")]
if at < 0:
    problems.append("version block has no fixed part")
else:
    ms_file, ls_file, ms_product, ls_product = struct.unpack_from("<IIII", fixed, at + 8)
    for what, ms, ls in [("file", ms_file, ls_file), ("product", ms_product, ls_product)]:
        found = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
        if found != numbers:
            problems.append(f"fixed {what} version {found} instead of {numbers}")

groups = resources.get(RT_GROUP_ICON, [])
if len(groups) != 1:
    problems.append(f"{len(groups)} icon groups instead of one")
else:
    group = groups[0][1]
    count = struct.unpack_from("<H", group, 4)[0]
    sizes = []
    icons = dict(resources.get(RT_ICON, []))
    for i in range(count):
        w, h, _, _, planes, bits, nbytes, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        sizes.append(w or 256)
        if bits != 32:
            problems.append(f"icon image {w or 256} has {bits} bits")
        image = icons.get(icon_id, b"")
        is_png = image[:4] == b"\x89PNG"
        if (w == 0) != is_png:
            problems.append(f"icon image {w or 256} is {'PNG' if is_png else 'bitmap'}")
    if sorted(sizes, reverse=True) != [256, 128, 64, 48, 40, 32, 24, 20, 16]:
        problems.append(f"icon sizes {sizes}")

for p in problems:
    print("Borvant.exe:", p)
print(f"Borvant.exe resources: {'ok' if not problems else 'FAILED'}")
sys.exit(1 if problems else 0)
