"""A small Tdx tree with a tool folder, for the tests that run preset_runner on it."""
import os

SHIPPED = {'diycol.dat': b'shipped diycol', 'col_width.dat': b'shipped widths'}
REPLACED = ['user.ini', 'diycol.dat', 'col_width.dat']


def lay_out(root):
    """Makes root/tdx with TdxW.exe, T0002 and the tool's col/Borvant; returns (tdx, t0002)."""
    tdx = os.path.join(root, 'tdx')
    t0002 = os.path.join(tdx, 'T0002')
    shipped = os.path.join(tdx, 'Borvant工具', 'col', 'Borvant')
    os.makedirs(t0002)
    os.makedirs(shipped)
    files = {os.path.join(tdx, 'TdxW.exe'): b'MZ',
             os.path.join(t0002, 'user.ini'): b'[Font]\r\nFONTNAME1=Arial\r\n',
             os.path.join(t0002, 'diycol.dat'): b'users own diycol',
             os.path.join(t0002, 'col_width.dat'): b'users own widths'}
    files.update({os.path.join(shipped, name): data for name, data in SHIPPED.items()})
    for path, data in files.items():
        with open(path, 'wb') as f:
            f.write(data)
    return tdx, t0002


def check_replaced(t0002):
    """The preset really replaced the three files."""
    for name, data in SHIPPED.items():
        with open(os.path.join(t0002, name), 'rb') as f:
            assert f.read() == data, name
    with open(os.path.join(t0002, 'user.ini'), 'rb') as f:
        assert b'FONTNAME1=System' in f.read(), 'user.ini was not rewritten'
