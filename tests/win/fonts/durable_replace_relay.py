"""A font preset replaces user.ini and the two table-header files durably under Wine: Wine's
relay trace shows, for each, FlushFileBuffers on the new file before MoveFileExW moves it over
the user's file with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.

Usage: durable_replace_relay.py PRESET_RUNNER_EXE (run inside scripts/wine-ctest)"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', 'support'))
import preset_tree  # noqa: E402

MOVEFILE_REPLACE_EXISTING, MOVEFILE_WRITE_THROUGH = 0x1, 0x8
CALL = re.compile(r'^([0-9a-f]+):Call \w+\.(CreateFileW|FlushFileBuffers|MoveFileExW)\((.*)\) ret=')
RET = re.compile(r'^([0-9a-f]+):Ret  \w+\.(CreateFileW)\(\) retval=([0-9a-f]+)')
WIDE = re.compile(r'L"((?:[^"\\]|\\.)*)"')


def windows_path(linux_path):
    return 'Z:' + linux_path.replace('/', '\\')


def unescape(text):
    """Wine prints a wide string with \\\\ for a backslash and \\XXXX for characters beyond ASCII."""
    return re.sub(r'\\([0-9a-f]{4}|\\)', lambda m: '\\' if m.group(1) == '\\' else chr(int(m.group(1), 16)), text)


def events(log):
    """(call, args, handle) in order; handle is what a CreateFileW gave back."""
    found, open_calls = [], {}
    for line in log.splitlines():
        m = CALL.match(line)
        if m:
            thread, call, args = m.groups()
            found.append([call, args, None])
            if call == 'CreateFileW':
                open_calls[thread] = found[-1]
            continue
        m = RET.match(line)
        if m and m.group(1) in open_calls:
            open_calls.pop(m.group(1))[2] = int(m.group(3), 16)
    return found


def check_file(trace, t0002, name):
    dst = windows_path(os.path.join(t0002, name))
    moves = [(i, [unescape(s) for s in WIDE.findall(args)], args) for i, (call, args, _) in enumerate(trace)
             if call == 'MoveFileExW']
    moves = [(i, paths, args) for i, paths, args in moves if len(paths) == 2 and paths[1] == dst]
    assert len(moves) == 1, '%s: %d moves over it' % (name, len(moves))
    at, (temporary, _), args = moves[0]
    assert temporary.startswith(dst + '.borvant-') and temporary.endswith('.tmp'), temporary
    flags = int(args.rsplit(',', 1)[1], 16)
    wanted = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
    assert flags & wanted == wanted, '%s: MoveFileExW flags %#x' % (name, flags)

    handles = [handle for call, args, handle in trace[:at]
               if call == 'CreateFileW' and handle not in (None, 0xffffffffffffffff)
               and [unescape(s) for s in WIDE.findall(args)][:1] == [temporary]]
    assert handles, '%s: the new file is never opened' % name
    last = max(i for i, (call, args, handle) in enumerate(trace[:at])
               if call == 'CreateFileW' and handle == handles[-1]
               and [unescape(s) for s in WIDE.findall(args)][:1] == [temporary])
    flushed = [i for i, (call, args, _) in enumerate(trace[last:at], last)
               if call == 'FlushFileBuffers' and int(args, 16) == handles[-1]]
    assert flushed, '%s: no FlushFileBuffers on the new file before the move' % name


def main():
    runner = sys.argv[1]
    with tempfile.TemporaryDirectory() as root:
        tdx, t0002 = preset_tree.lay_out(root)
        env = dict(os.environ, WINEDEBUG='+relay')
        run = subprocess.run(['wine', runner, windows_path(os.path.join(tdx, 'Borvant工具')), '经典字体'],
                             env=env, capture_output=True, timeout=300)
        log = run.stderr.decode('utf-8', errors='replace')
        assert run.returncode == 0, run.stdout.decode(errors='replace') + log[-4000:]
        preset_tree.check_replaced(t0002)
        trace = events(log)
        for name in preset_tree.REPLACED:
            check_file(trace, t0002, name)
    print('durable replaces of', ', '.join(preset_tree.REPLACED))


if __name__ == '__main__':
    main()
