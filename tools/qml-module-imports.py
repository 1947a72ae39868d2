#!/usr/bin/env python3
"""Brings the program's QML files to the module's one way of importing each other and of reading the scale.

Every file reaches the other files of the program through `import Kestrova` (the module of qml/); imports of
its folders by path ("../controls", "qrc:/controls", "controls", "..", ...) are dropped, and the versioned
`import Kestrova 1.0` is written without its version. Scripts imported by path with a qualifier
("../LegalDocuments.js" as LegalDocuments) and the Qt modules stay as they are. A qualified folder import
(`import "qrc:/controls" as Kit`) becomes `import Kestrova as Kit`.

The scale unit: a file that declares `property real dp: Window.window && Window.window.dp !== undefined ?
Window.window.dp : 1` reads it instead from `DPCalculate.dp`, the attached value that follows the window the
item is shown in (1 outside a window of the program).

Run it again after adding or merging QML files: `tools/qml-module-imports.py [qml-dir]`. It changes only
import lines and prints the files it changed.
"""
import pathlib
import re
import sys

FOLDER_IMPORT = re.compile(r'^import\s+"(?P<path>[^"]*)"\s*(?:as\s+(?P<alias>\w+))?\s*$')
OLD_DP = re.compile(r'Window\.window\s*&&\s*Window\.window\.dp\s*!==\s*undefined\s*\?\s*Window\.window\.dp\s*:\s*1\b')
MODULE_IMPORT = re.compile(r'^import\s+Kestrova(?:\s+\d+(?:\.\d+)?)?\s*(?:as\s+(?P<alias>\w+))?\s*$')


def convert(text):
    text = OLD_DP.sub("DPCalculate.dp", text)
    lines = text.split("\n")
    out = []
    aliases = []
    needs_module = False
    first_import = last_import = None
    for line in lines:
        stripped = line.strip()
        folder = FOLDER_IMPORT.match(stripped)
        module = MODULE_IMPORT.match(stripped)
        if folder and not folder.group("path").endswith((".js", ".mjs")):
            if folder.group("alias"):
                aliases.append(folder.group("alias"))
            else:
                needs_module = True
            continue
        if module:
            if module.group("alias"):
                aliases.append(module.group("alias"))
            else:
                needs_module = True
            continue
        if stripped.startswith("import "):
            if first_import is None:
                first_import = len(out)
            last_import = len(out)
        out.append(line)
    if "DPCalculate." in text:
        needs_module = True
    module_lines = (["import Kestrova"] if needs_module else []) + ["import Kestrova as %s" % a for a in dict.fromkeys(aliases)]
    if not module_lines:
        return "\n".join(out)
    # After the last Qt import, before the script imports, as the files write them.
    position = 0 if last_import is None else last_import + 1
    for index in range(first_import or 0, (last_import or -1) + 1):
        if re.match(r'^import\s+"', out[index].strip()):
            position = index
            break
    out[position:position] = module_lines
    return "\n".join(out)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "qml")
    for path in sorted(root.rglob("*.qml")):
        text = path.read_text(encoding="utf-8")
        converted = convert(text)
        if converted != text:
            path.write_text(converted, encoding="utf-8")
            print(path.relative_to(root))


if __name__ == "__main__":
    main()
