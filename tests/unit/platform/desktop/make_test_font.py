#!/usr/bin/python3
"""Writes a copy of a free font whose family is renamed, so that tests can install a font
under a family name that a preset asks for.

Usage: make_test_font.py SOURCE.ttf FAMILY OUTPUT.ttf
"""
import sys

from fontTools.ttLib import TTFont

source, family, output = sys.argv[1:4]
font = TTFont(source)
names = font["name"]
# Family, full name, PostScript name and the typographic family: every record by which a
# system may list the font.
for name_id in (1, 4, 6, 16, 18, 21):
    names.removeNames(nameID=name_id)
for name_id in (1, 4, 6):
    names.setName(family, name_id, 3, 1, 0x409)  # Windows, Unicode BMP, English (US)
    names.setName(family, name_id, 1, 0, 0)      # Macintosh, Roman, English
font.save(output)
