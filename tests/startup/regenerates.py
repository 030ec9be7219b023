#!/usr/bin/env python3
"""Runs the character script twice into fresh folders and checks that both runs
give the checked-in files byte for byte (the output must not depend on the run)."""
import filecmp
import os
import subprocess
import sys
import tempfile

script, checked_in = sys.argv[1], sys.argv[2]
names = sorted(os.listdir(checked_in))
failed = False
for run in (1, 2):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, script, out], check=True)
        made = sorted(os.listdir(out))
        if made != names:
            print("run %d wrote %s, the folder holds %s" % (run, made, names))
            failed = True
            continue
        for n in names:
            if not filecmp.cmp(os.path.join(out, n), os.path.join(checked_in, n), shallow=False):
                print("run %d: %s differs from the checked-in file" % (run, n))
                failed = True
sys.exit(1 if failed else 0)
