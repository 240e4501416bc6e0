"""A font preset replaces user.ini and the two table-header files durably: strace shows, for
each, the new file's fsync before the rename over the user's file, and an fsync of the folder
after it (without that the rename may be lost in a power cut, and with it the new data).

Usage: durable_replace_strace.py PRESET_RUNNER"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', 'support'))
import preset_tree  # noqa: E402

CALL = re.compile(r'^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)')


def calls(log):
    for line in log.splitlines():
        m = CALL.match(line)
        if m:
            yield m.group(1), m.group(2), int(m.group(3))


def check_file(events, t0002, name):
    dst = os.path.join(t0002, name)
    renames = [i for i, (call, args, ret) in enumerate(events)
               if call.startswith('rename') and ret == 0 and args.endswith('"%s"' % dst)]
    assert len(renames) == 1, '%s: %d renames over it' % (name, len(renames))
    at = renames[0]
    temporary = re.findall(r'"([^"]*)"', events[at][1])[0]
    assert temporary.startswith(dst + '.borvant-') and temporary.endswith('.tmp'), temporary

    # The last descriptor of the new file opened before the rename is synced before it.
    opened = [(i, ret) for i, (call, args, ret) in enumerate(events[:at])
              if call == 'openat' and '"%s"' % temporary in args and ret >= 0]
    assert opened, '%s: the new file is never opened' % name
    start, fd = opened[-1]
    synced = [i for i, (call, args, ret) in enumerate(events[start:at], start)
              if call in ('fsync', 'fdatasync') and args == str(fd) and ret == 0]
    assert synced, '%s: no fsync of the new file before the rename' % name

    # After the rename, the folder is opened and synced before anything else is renamed.
    end = next((i for i, (call, _, _) in enumerate(events[at + 1:], at + 1)
                if call.startswith('rename')), len(events))
    folders = [ret for call, args, ret in events[at + 1:end]
               if call == 'openat' and '"%s"' % t0002 in args and 'O_DIRECTORY' in args and ret >= 0]
    assert any((call in ('fsync', 'fdatasync') and args == str(fd) and ret == 0)
               for fd in folders for call, args, ret in events[at + 1:end]), \
        '%s: the folder is not synced after the rename' % name


def main():
    runner = sys.argv[1]
    with tempfile.TemporaryDirectory() as root:
        tdx, t0002 = preset_tree.lay_out(root)
        log = os.path.join(root, 'strace.log')
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(root, 'config'))
        # -s: whole path strings; -qq: no attach notes.
        run = subprocess.run(['strace', '-f', '-qq', '-s', '4096', '-o', log,
                              '-e', 'trace=openat,fsync,fdatasync,rename,renameat,renameat2',
                              runner, os.path.join(tdx, 'Borvant工具'), '经典字体'],
                             env=env, capture_output=True, timeout=120)
        assert run.returncode == 0, run.stdout.decode() + run.stderr.decode()
        preset_tree.check_replaced(t0002)
        with open(log, encoding='utf-8', errors='replace') as f:
            events = list(calls(f.read()))
        for name in preset_tree.REPLACED:
            check_file(events, t0002, name)
    print('durable replaces of', ', '.join(preset_tree.REPLACED))


if __name__ == '__main__':
    main()
