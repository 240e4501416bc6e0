"""Paths longer than MAX_PATH reach the file API in the "\\\\?\\" form, which Windows takes
without the LongPathsEnabled switch. Wine itself takes long paths in any form, so what is
checked is what the program passes: Wine's relay trace of a font preset, a backup and a
restore on a Tdx tree that lies deeper than 260 characters shows every file call with a path
of 248 characters or more given with the prefix.

Usage: long_paths_relay.py PRESET_RUNNER_EXE BACKUP_RUNNER_EXE (run inside scripts/wine-ctest)"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'support'))
import preset_tree  # noqa: E402

LONG = 248
FILE_CALLS = ('CreateFileW', 'CreateDirectoryW', 'RemoveDirectoryW', 'DeleteFileW', 'GetFileAttributesW',
              'GetFileAttributesExW', 'SetFileAttributesW', 'FindFirstFileExW', 'FindFirstFileW',
              'MoveFileExW', 'MoveFileWithProgressW', 'CopyFileW', 'CopyFileExW', 'ReplaceFileW')
# Calls the program makes itself: they name KERNEL32, the library it imports.
CALL = re.compile(r'^[0-9a-f]+:Call KERNEL32\.(\w+)\((.*)\) ret=')
WIDE = re.compile(r'L"((?:[^"\\]|\\.)*)"')


def windows_path(linux_path):
    return 'Z:' + linux_path.replace('/', '\\')


def unescape(text):
    return re.sub(r'\\([0-9a-f]{4}|\\)', lambda m: '\\' if m.group(1) == '\\' else chr(int(m.group(1), 16)), text)


def run_traced(command, what):
    run = subprocess.run(['wine'] + command, env=dict(os.environ, WINEDEBUG='+relay'),
                         capture_output=True, timeout=300)
    log = run.stderr.decode('utf-8', errors='replace')
    out = run.stdout.decode('utf-8', errors='replace')
    assert run.returncode == 0, '%s failed: %s\n%s' % (what, out, log[-3000:])
    return out, log


def long_paths_given(log, deep):
    """(call, path) of every file call from the program naming a long path under deep."""
    for line in log.splitlines():
        m = CALL.match(line)
        if not m or m.group(1) not in FILE_CALLS:
            continue
        for path in map(unescape, WIDE.findall(m.group(2))):
            if len(path) >= LONG and deep.lower() in path.lower():
                yield m.group(1), path


def main():
    preset_runner, backup_runner = sys.argv[1:3]
    with tempfile.TemporaryDirectory() as root:
        deep = os.path.join(root, *(['folder-0123456789abcdef'] * 12))
        tdx, t0002 = preset_tree.lay_out(deep)
        os.makedirs(os.path.join(t0002, 'pad', 'sub'))
        with open(os.path.join(t0002, 'pad', 'sub', 'page.sp'), 'wb') as f:
            f.write(b'pad page')
        os.makedirs(os.path.join(tdx, 'tool'))  # an ASCII name: backup_runner reads ANSI arguments
        assert len(windows_path(t0002)) > 260

        logs = []
        _, log = run_traced([preset_runner, windows_path(os.path.join(tdx, 'Borvant工具')), '经典字体'], 'preset')
        preset_tree.check_replaced(t0002)
        logs.append(log)
        out, log = run_traced([backup_runner, 'backup', windows_path(os.path.join(tdx, 'tool')),
                               windows_path(os.path.join(deep, 'backups')), '../T0002/pad/'], 'backup')
        logs.append(log)
        folder = out.strip().splitlines()[-1]
        target = os.path.join(deep, 'target')
        os.makedirs(os.path.join(target, 'T0002'))
        with open(os.path.join(target, 'TdxW.exe'), 'wb') as f:
            f.write(b'MZ')
        _, log = run_traced([backup_runner, 'restore', folder, windows_path(target), '../T0002/pad/'], 'restore')
        logs.append(log)
        with open(os.path.join(target, 'T0002', 'pad', 'sub', 'page.sp'), 'rb') as f:
            assert f.read() == b'pad page', 'the restore did not bring the page back'

        given = [g for log in logs for g in long_paths_given(log, windows_path(root))]
        assert given, 'no long path reached the file API at all'
        plain = [g for g in given if not g[1].startswith('\\\\?\\')]
        assert not plain, '%d of %d long paths without the prefix, e.g. %s' % (len(plain), len(given), plain[:3])
    print('%d file calls with long paths, all in the \\\\?\\ form' % len(given))


if __name__ == '__main__':
    main()
