#!/usr/bin/env python3
"""Runs every case of every cases.txt under a folder through `kinetra-cli spine
script` and compares the output with the expected file within the tolerances of
the script contract (positions 0.01; UVs, bone matrix entries and track values
0.0005). Usage: run_cases.py CLI ROOT [FILTER]"""
import os
import subprocess
import sys

POS, FINE = 0.01, 0.0005


def tolerances(tokens):
    """Per-token tolerance (None = must match exactly)."""
    tol = [None] * len(tokens)
    if tokens[0] == "bone" and len(tokens) == 8:
        tol[2:6] = [FINE] * 4
        tol[6:8] = [POS] * 2
    elif tokens[0] == "poly" and len(tokens) > 4:
        try:
            n = int(tokens[3])
        except ValueError:
            return tol
        for k in range(n):
            base = 4 + 4 * k
            for j, t in enumerate((POS, POS, FINE, FINE)):
                if base + j < len(tol):
                    tol[base + j] = t
    elif tokens[0] == "track" and len(tokens) == 6:
        tol[3:5] = [FINE] * 2
    return tol


def compare(actual, expected):
    a_lines, e_lines = actual.splitlines(), expected.splitlines()
    for i in range(max(len(a_lines), len(e_lines))):
        if i >= len(a_lines) or i >= len(e_lines):
            return "line count %d, expected %d" % (len(a_lines), len(e_lines))
        a, e = a_lines[i].split(), e_lines[i].split()
        if len(a) != len(e) or not e or a[0] != e[0]:
            return "line %d: got %r, expected %r" % (i + 1, a_lines[i], e_lines[i])
        for j, t in enumerate(tolerances(e)):
            if t is None:
                if a[j] != e[j]:
                    return "line %d token %d: got %r, expected %r" % (i + 1, j + 1, a[j], e[j])
            else:
                try:
                    if abs(float(a[j]) - float(e[j])) > t + 1e-9:
                        return "line %d token %d: got %s, expected %s" % (i + 1, j + 1, a[j], e[j])
                except ValueError:
                    return "line %d token %d: got %r, expected %r" % (i + 1, j + 1, a[j], e[j])
    return None


def main():
    cli, root = sys.argv[1], sys.argv[2]
    only = sys.argv[3] if len(sys.argv) > 3 else ""
    if not root or not os.path.isdir(root):
        print("skipped: the Spine example exports are missing (configure with "
              "-DKINETRA_SPINE_EXAMPLES=<folder holding spineboy/ and raptor/>, and for the 4.x ones "
              "-DKINETRA_SPINE_EXAMPLES4=<folder holding spineboy/ and celestial-circus/>)")
        return 77
    failed = total = 0
    for folder, _, files in sorted(os.walk(root)):
        if "cases.txt" not in files:
            continue
        with open(os.path.join(folder, "cases.txt")) as f:
            cases = [l.split() for l in f if l.strip() and not l.lstrip().startswith("#")]
        for script, skeleton, atlas, expected in cases:
            name = "%s/%s(%s)" % (os.path.relpath(folder, root), script, skeleton)
            if only not in name:
                continue
            total += 1
            run = subprocess.run([cli, "spine", "script", "--dir", folder, "--atlas", atlas, "--skeleton", skeleton,
                                  os.path.join(folder, script)], capture_output=True, text=True)
            with open(os.path.join(folder, expected)) as f:
                want = f.read()
            want_rc = 2 if want.rstrip().splitlines()[-1:] and want.rstrip().splitlines()[-1].startswith("error line") else 0
            why = compare(run.stdout, want)
            if not why and run.returncode != want_rc:
                why = "exit status %d, expected %d" % (run.returncode, want_rc)
            if why:
                failed += 1
                print("FAIL %s: %s" % (name, why))
                if run.stderr:
                    print("  stderr: " + run.stderr.strip().splitlines()[0])
            else:
                print("ok   %s" % name)
    print("%d of %d cases passed" % (total - failed, total))
    return 1 if failed or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
