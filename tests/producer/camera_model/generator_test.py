#!/usr/bin/env python3
"""The description generator refuses feature tables that would make the description and the
register map disagree or the description invalid, and names the fault."""
import os
import subprocess
import sys
import tempfile

generator, table = sys.argv[1], sys.argv[2]
source = open(table).read()

# (what, text appended to the table, expected message)
cases = [
    ("duplicate feature", 'FEATURES.append(F("Width", "int", "ImageFormatControl"))', "defined twice"),
    ("unknown selector", 'FEATURES.append(F("Foo", "int", "AnalogControl", selector="NoSuchSelector"))',
     "unknown selector"),
    ("duplicate entry value", 'FEATURES.append(F("Foo", "enum", "AnalogControl", entries=[("A", 1), ("B", 1)]))',
     "duplicate enumeration entry"),
    ("selector values not 0..N-1",
     'FEATURES.append(F("FooSelector", "enum", "AnalogControl", entries=[("A", 1), ("B", 2)]));'
     'FEATURES.append(F("Foo", "int", "AnalogControl", selector="FooSelector"))', "entry values must be 0..N-1"),
    ("invalid name", 'FEATURES.append(F("Bad-Name", "int", "AnalogControl"))', "invalid feature name"),
    ("unknown kind", 'FEATURES.append(F("Foo", "number", "AnalogControl"))', "unknown kind"),
    ("category overflow", 'FEATURES.append(F("Huge", "reg", "AnalogControl", length=0x2000))', "overflows"),
]
failures = 0
with tempfile.TemporaryDirectory() as tmp:
    ok = subprocess.run([sys.executable, generator, "--table", table, "--out-dir", tmp], capture_output=True, text=True)
    if ok.returncode != 0:
        print("the real table fails:", ok.stderr)
        failures += 1
    for what, extra, message in cases:
        bad = os.path.join(tmp, "bad_table.py")
        with open(bad, "w") as f:
            f.write(source + "\n" + extra + "\n")
        r = subprocess.run([sys.executable, generator, "--table", bad, "--out-dir", os.path.join(tmp, "out")],
                           capture_output=True, text=True)
        if r.returncode == 0 or message not in r.stderr:
            print(f"{what}: expected failure with '{message}', got rc={r.returncode} {r.stderr.strip()}")
            failures += 1
sys.exit(1 if failures else 0)
