#!/usr/bin/env python3
"""Writes the man pages kinetra.1 and kinetra-cli.1 from docs/cli.md.

    make_man_pages.py CLI_MD OUT_DIR VERSION [PANDOC]

The section "## kinetra, the editor" of CLI_MD becomes kinetra(1), every other
section kinetra-cli(1): the pages are cut from the reference itself, so they
say what it says. pandoc turns the Markdown into roff.
"""
import os
import subprocess
import sys

EDITOR = "## kinetra, the editor"


def sections(text):
    """The "## " sections of text, each with its heading line."""
    out, current = [], None
    for line in text.splitlines():
        if line.startswith("## "):
            current = [line]
            out.append(current)
        elif current is not None:
            current.append(line)
    return ["\n".join(s) for s in out]


def promote(section):
    """One heading level up, so the reference's sections are the page's."""
    lines = []
    fenced = False
    for line in section.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        if not fenced and line.startswith("##"):
            line = line[1:]
        lines.append(line)
    return "\n".join(lines)


def page(pandoc, name, summary, body, see_also, version, out_dir):
    source = "# NAME\n\n%s - %s\n\n%s\n\n# SEE ALSO\n\n%s\n" % (name, summary, body, see_also)
    args = [pandoc, "-s", "-f", "gfm", "-t", "man", "-M", "title=" + name.upper(), "-M", "section=1",
            "-M", "header=Kinetra Manual", "-M", "footer=Kinetra " + version,
            "-o", os.path.join(out_dir, name + ".1")]
    subprocess.run(args, input=source.encode(), check=True)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: make_man_pages.py CLI_MD OUT_DIR VERSION [PANDOC]")
    cli_md, out_dir, version = sys.argv[1:4]
    pandoc = sys.argv[4] if len(sys.argv) == 5 else "pandoc"
    with open(cli_md, encoding="utf-8") as f:
        parts = sections(f.read())
    editor = [s for s in parts if s.splitlines()[0] == EDITOR]
    if len(editor) != 1:
        sys.exit("%s: no section \"%s\"" % (cli_md, EDITOR))
    tool = [s for s in parts if s.splitlines()[0] != EDITOR]
    body = "\n".join(editor[0].splitlines()[1:])
    os.makedirs(out_dir, exist_ok=True)
    page(pandoc, "kinetra", "the Kinetra rig editor", "# DESCRIPTION\n" + body,
         "**kinetra-cli**(1); the manual in /usr/share/doc/kinetra/index.html", version, out_dir)
    page(pandoc, "kinetra-cli", "export and inspect Kinetra rigs without a window",
         "\n\n".join(promote(s) for s in tool), "**kinetra**(1)", version, out_dir)


if __name__ == "__main__":
    main()
