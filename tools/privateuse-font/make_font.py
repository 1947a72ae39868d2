#!/usr/bin/env python3
"""Makes the Kestrova Serif faces of the converter's private-use Cyrillic letters.

The converter's Cyrillic (Russian) transliteration writes the Sanskrit letters with diacritics (ā, ṭ, ś ...)
as private-use code points, one per letter, as the Russian books of the library do: the fonts those books were
set in drew them. No font on a reader's machine does, so a page would show missing-glyph boxes. Each glyph here
is the Cyrillic letter with the combining mark the Cyrillic (Ukrainian) transliteration writes for the same
Sanskrit letter (ā and ī, Latin there, go on а and и, as in Cyrillic IAST), so the transliterations read alike.

The glyphs are composites of Noto Serif's own letter and mark glyphs, placed by the font's mark-to-base
anchors (the same positions a shaper gives the Ukrainian letter plus combining mark), so the four faces keep
Noto Serif's design, hinting and vertical metrics and blend with the main Kestrova Serif faces, which the
style sheet joins them to by unicode-range.

Run once by a developer when a face has to change; the build never runs it, its output is kept in
web/fonts/. Needs Debian 12's packages python3-fonttools, python3-brotli (for WOFF 2) and fonts-noto-core:

    python3 tools/privateuse-font/make_font.py [--noto-dir DIR] [--out-dir DIR]

The output is reproducible: the same Noto Serif files give the same bytes.
"""

import argparse
import sys
import unicodedata
from pathlib import Path

from fontTools import subset
from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._g_l_y_f import ROUND_XY_TO_GRID, USE_MY_METRICS

MACRON = 0x0304
DOT_ABOVE = 0x0307
DOT_BELOW = 0x0323
TILDE = 0x0303
ACUTE = 0x0301

# (private-use code point, Cyrillic letter, combining marks), capital then small of each Sanskrit letter.
# The code points are fixed by the converter's Cyrillic (Russian) letter table and must stay equal to it.
LETTERS = [
    (0xF50E, 0x0410, (MACRON,)),  # ā: the capital sits apart from the rest of the block
    (0xF101, 0x0430, (MACRON,)),
    (0xF120, 0x0418, (MACRON,)),  # ī
    (0xF121, 0x0438, (MACRON,)),
    (0xF11E, 0x0423, (MACRON,)),  # ū
    (0xF11F, 0x0443, (MACRON,)),
    (0xF104, 0x041B, (DOT_BELOW,)),  # ḷ
    (0xF105, 0x043B, (DOT_BELOW,)),
    (0xF116, 0x0420, (MACRON, DOT_BELOW)),  # ṝ
    (0xF117, 0x0440, (MACRON, DOT_BELOW)),
    (0xF114, 0x0420, (DOT_BELOW,)),  # ṛ
    (0xF115, 0x0440, (DOT_BELOW,)),
    (0xF10E, 0x041D, (DOT_ABOVE,)),  # ṅ
    (0xF10F, 0x043D, (DOT_ABOVE,)),
    (0xF112, 0x041D, (TILDE,)),  # ñ
    (0xF113, 0x043D, (TILDE,)),
    (0xF118, 0x0422, (DOT_BELOW,)),  # ṭ
    (0xF119, 0x0442, (DOT_BELOW,)),
    (0xF102, 0x0414, (DOT_BELOW,)),  # ḍ
    (0xF103, 0x0434, (DOT_BELOW,)),
    (0xF110, 0x041D, (DOT_BELOW,)),  # ṇ
    (0xF111, 0x043D, (DOT_BELOW,)),
    (0xF11C, 0x0428, (ACUTE,)),  # ś
    (0xF11D, 0x0448, (ACUTE,)),
    (0xF11A, 0x0425, (DOT_BELOW,)),  # ḥ
    (0xF11B, 0x0445, (DOT_BELOW,)),
    (0xF108, 0x041C, (DOT_ABOVE,)),  # ṁ
    (0xF109, 0x043C, (DOT_ABOVE,)),
]

# (Noto Serif file style, output style, name table style)
STYLES = [
    ("Regular", "Regular", "Regular"),
    ("Italic", "Italic", "Italic"),
    ("Bold", "Bold", "Bold"),
    ("BoldItalic", "BoldItalic", "Bold Italic"),
]

FAMILY = "Kestrova Serif"
FILE_STEM = "KestrovaSerifPrivate"


class MarkAttachment:
    """Mark-to-base offsets as a shaper finds them: the first subtable of the "mark" feature covering both
    glyphs decides."""

    def __init__(self, font):
        self.subtables = []
        if "GPOS" not in font:
            return
        gpos = font["GPOS"].table
        indices = set()
        for record in gpos.FeatureList.FeatureRecord:
            if record.FeatureTag == "mark":
                indices.update(record.Feature.LookupListIndex)
        for index in sorted(indices):
            lookup = gpos.LookupList.Lookup[index]
            for subtable in lookup.SubTable:
                if lookup.LookupType == 9:
                    if subtable.ExtensionLookupType != 4:
                        continue
                    subtable = subtable.ExtSubTable
                elif lookup.LookupType != 4:
                    continue
                self.subtables.append(subtable)

    def offset(self, base, mark):
        for subtable in self.subtables:
            marks = subtable.MarkCoverage.glyphs
            bases = subtable.BaseCoverage.glyphs
            if mark not in marks or base not in bases:
                continue
            mark_record = subtable.MarkArray.MarkRecord[marks.index(mark)]
            base_anchor = subtable.BaseArray.BaseRecord[bases.index(base)].BaseAnchor[mark_record.Class]
            if base_anchor is None:
                return None
            return (base_anchor.XCoordinate - mark_record.MarkAnchor.XCoordinate,
                    base_anchor.YCoordinate - mark_record.MarkAnchor.YCoordinate)
        return None


def bounds(font, glyph_name):
    pen = ControlBoundsPen(font.getGlyphSet())
    font.getGlyphSet()[glyph_name].draw(pen)
    return pen.bounds


def fallback_offset(font, base, mark):
    """Without anchors: the mark centred on the letter's outline, raised or lowered by as much as the letter
    stands above the x-height or reaches below the baseline, since marks are drawn for small letters."""
    base_box = bounds(font, base)
    mark_box = bounds(font, mark)
    dx = round((base_box[0] + base_box[2]) / 2 - (mark_box[0] + mark_box[2]) / 2)
    if mark_box[1] >= 0:
        dy = max(0, base_box[3] - font["OS/2"].sxHeight)
    else:
        dy = min(0, base_box[1])
    return dx, dy


def add_letters(font):
    cmap = font.getBestCmap()
    attachment = MarkAttachment(font)
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    names = {}
    for code_point, letter, marks in LETTERS:
        base = cmap[letter]
        # Where Unicode has the letter with its mark as one character (Ӯ, ӣ ...) the designer's own drawing of
        # it wins over a placement by anchors; the Ukrainian transliteration writes ū that way too.
        precomposed = unicodedata.normalize("NFC", chr(letter) + "".join(map(chr, marks)))
        if len(precomposed) == 1 and ord(precomposed) in cmap:
            base = cmap[ord(precomposed)]
            marks = ()
        pen = TTGlyphPen(font.getGlyphSet())
        pen.addComponent(base, (1, 0, 0, 1, 0, 0))
        for mark_code_point in marks:
            mark = cmap[mark_code_point]
            offset = attachment.offset(base, mark)
            if offset is None:
                offset = fallback_offset(font, base, mark)
                print(f"U+{code_point:04X}: no anchor for {mark} on {base}, centred instead", file=sys.stderr)
            pen.addComponent(mark, (1, 0, 0, 1, offset[0], offset[1]))
        glyph = pen.glyph(componentFlags=ROUND_XY_TO_GRID)
        # The advance and side bearings stay the letter's own, hinted or not.
        glyph.components[0].flags |= USE_MY_METRICS
        name = f"uni{code_point:04X}"
        glyf[name] = glyph
        glyph.recalcBounds(glyf)
        hmtx[name] = (hmtx[base][0], glyph.xMin)
        names[code_point] = name
    # The glyph table added the names to the glyph order; the font's cached name-to-index map must follow.
    font.setGlyphOrder(list(font.getGlyphOrder()))
    for table in font["cmap"].tables:
        if table.isUnicode() and table.format in (4, 12):
            table.cmap.update(names)


def rename(font, style_name, file_style):
    name = font["name"]
    full = FAMILY if style_name == "Regular" else f"{FAMILY} {style_name}"
    for record in list(name.names):
        if record.nameID in (16, 17, 21, 22):
            name.removeNames(nameID=record.nameID)
    name.setName(FAMILY, 1, 3, 1, 0x409)
    name.setName(style_name, 2, 3, 1, 0x409)
    name.setName(f"{FAMILY} {style_name}; private-use Cyrillic letters; derived from Noto Serif", 3, 3, 1, 0x409)
    name.setName(full, 4, 3, 1, 0x409)
    name.setName(f"{FILE_STEM}-{file_style}", 6, 3, 1, 0x409)


def make_face(source, target, style_name, file_style):
    font = TTFont(source, recalcTimestamp=False)
    add_letters(font)
    options = subset.Options()
    # Nothing is left to shape: each letter is one glyph, and a face never kerns against another face.
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False
    options.flavor = "woff2"
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[code_point for code_point, _, _ in LETTERS])
    subsetter.subset(font)
    rename(font, style_name, file_style)
    font.flavor = "woff2"
    font.save(target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--noto-dir", type=Path, default=Path("/usr/share/fonts/truetype/noto"),
                        help="where NotoSerif-*.ttf are (fonts-noto-core)")
    parser.add_argument("--out-dir", type=Path, default=Path(__file__).resolve().parents[2] / "web" / "fonts",
                        help="where the WOFF 2 faces go")
    arguments = parser.parse_args()
    arguments.out_dir.mkdir(parents=True, exist_ok=True)
    for noto_style, file_style, style_name in STYLES:
        source = arguments.noto_dir / f"NotoSerif-{noto_style}.ttf"
        if not source.is_file():
            sys.exit(f"{source} is missing: install fonts-noto-core or give --noto-dir")
        target = arguments.out_dir / f"{FILE_STEM}-{file_style}.woff2"
        make_face(source, target, style_name, file_style)
        print(f"{target}: {len(LETTERS)} letters from {source}")


if __name__ == "__main__":
    main()
