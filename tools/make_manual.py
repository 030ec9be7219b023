#!/usr/bin/env python3
"""Builds the HTML manual from docs/manual/*.md.

    make_manual.py MANUAL_DIR SCREENSHOT_DIR OUT_DIR VERSION [PANDOC]

The chapters (file names sorted, "01-first-steps.md", ...) become one page,
OUT_DIR/index.html, with a table of contents; the screenshots they show are
copied to OUT_DIR/screenshots/. In the sources a picture is written
"../screenshots/NAME.png", so the Markdown reads well where it lies, too.
"""
import glob
import os
import shutil
import subprocess
import sys


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit("usage: make_manual.py MANUAL_DIR SCREENSHOT_DIR OUT_DIR VERSION [PANDOC]")
    manual, shots, out, version = sys.argv[1:5]
    pandoc = sys.argv[5] if len(sys.argv) == 6 else "pandoc"
    chapters = sorted(glob.glob(os.path.join(manual, "[0-9]*.md")))
    if not chapters:
        sys.exit("%s: no chapters" % manual)
    text = "\n\n".join(open(c, encoding="utf-8").read() for c in chapters)
    text = text.replace("](../screenshots/", "](screenshots/")
    os.makedirs(os.path.join(out, "screenshots"), exist_ok=True)
    for png in sorted(glob.glob(os.path.join(shots, "*.png"))):
        shutil.copyfile(png, os.path.join(out, "screenshots", os.path.basename(png)))
    subprocess.run([pandoc, "-s", "-f", "gfm", "-t", "html5", "--toc", "--toc-depth=2",
                    "-M", "title=Kinetra " + version + " manual", "-M", "lang=en",
                    "-o", os.path.join(out, "index.html")], input=text.encode(), check=True)


if __name__ == "__main__":
    main()
