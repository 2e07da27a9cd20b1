#!/usr/bin/env python3
"""The description generator refuses feature tables that would make the description and the
register map disagree or the description invalid, and names the fault; and in the descriptions it
writes, every value the camera changes or computes itself is read from the camera every time."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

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
    else:
        spec = importlib.util.spec_from_file_location("camera_features", table)
        features = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(features)
        uncached = [row["name"] for row in features.FEATURES if row.get("derived") or row.get("volatile")]
        for transport in ("GEV", "U3V"):
            root = ET.parse(os.path.join(tmp, f"NORQ_Camera_{transport}.xml")).getroot()
            ns = {"g": root.tag[1:].split("}")[0]}
            nodes = {n.get("Name"): n for n in root}
            for name in uncached:
                node = nodes.get(name)
                if node is None:
                    continue  # a feature of the other transport
                pvalue = node.find("g:pValue", ns)
                register = nodes[pvalue.text] if pvalue is not None else node
                cachable = register.find("g:Cachable", ns)
                if cachable is None or cachable.text != "NoCache":
                    print(f"{transport}: {name}: register {register.get('Name')} is cached")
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
