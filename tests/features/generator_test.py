#!/usr/bin/env python3
"""The feature accessor generator accepts the checked-in tables and refuses broken ones, naming the
fault: position gaps and repeats, duplicate names, invalid identifiers, enumeration types not named
after their member, types listed twice with different values, undefined or unused types, and
totals that differ from the expected ones."""
import os
import subprocess
import sys
import tempfile

generator, members_path, enums_path = sys.argv[1:4]
MEMBERS = open(members_path).read()
ENUMS = open(enums_path).read()


def replace(text, old, new):
    assert old in text, old
    return text.replace(old, new, 1)


def drop(text, line):
    return replace(text, line + "\n", "")


# (what, members text, enums text, expected message); None keeps the real table.
cases = [
    ("position gap", drop(MEMBERS, "TransportLayerStream\t3\tStreamBufferCountManual\tinteger\t"), None,
     "gap or repeat"),
    ("repeated position", replace(MEMBERS, "TransportLayerSystem\t1\t", "TransportLayerSystem\t0\t"), None,
     "gap or repeat"),
    ("duplicate member", replace(MEMBERS, "\t1\tTLVendorName\t", "\t1\tTLID\t"), None, "has the member TLID twice"),
    ("invalid member name", replace(MEMBERS, "\tTLVendorName\t", "\tTL-VendorName\t"), None,
     "not a valid identifier"),
    ("keyword as member name", replace(MEMBERS, "\tTLVendorName\t", "\tclass\t"), None, "not a valid identifier"),
    ("invalid entry name", None, replace(ENUMS, "TLTypeEnum\t1\tCameraLink\t", "TLTypeEnum\t1\t3D\t"),
     "not a valid identifier"),
    ("type not named after its member",
     replace(MEMBERS, "\tTLType\tenumeration\tTLTypeEnum", "\tTLType\tenumeration\tTLTypeEnums"), None,
     "must be TLTypeEnum"),
    ("type listed twice with different values", None, ENUMS + "TLTypeEnum\t0\tGigEVision\tyes\n",
     "listed twice with different values"),
    ("undefined type", None, ENUMS.replace("TLTypeEnum\t", "TLTypeXEnum\t"), "not defined"),
    ("unused type", None, ENUMS + "UnusedEnums\t0\tA\tyes\n", "no member uses"),
    ("duplicate entry", None, replace(ENUMS, "TLTypeEnum\t1\tCameraLink\t", "TLTypeEnum\t1\tGigEVision\t"),
     "lists 'GigEVision' twice"),
    ("value gap", None, drop(ENUMS, "TLTypeEnum\t3\tCoaXPress\tyes"), "out of order"),
    ("kind total", replace(MEMBERS, "\tStreamBufferCountManual\tinteger\t", "\tStreamBufferCountManual\tfloat\t"),
     None, "integer 30 (expected 31)"),
    ("entry total", None, drop(ENUMS, "TLTypeEnum\t6\tCustom\tyes"), "values 6 (expected 7)"),
    ("unknown kind", replace(MEMBERS, "\tTLID\tstring\t", "\tTLID\ttext\t"), None, "unknown kind"),
]

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    def run(members, enums, *extra):
        m, e = os.path.join(tmp, "members.tsv"), os.path.join(tmp, "enums.tsv")
        open(m, "w").write(members)
        open(e, "w").write(enums)
        return subprocess.run([sys.executable, generator, "--members", m, "--enums", e, *extra],
                              capture_output=True, text=True)

    ok = run(MEMBERS, ENUMS, "--include-dir", os.path.join(tmp, "inc"), "--source-dir", os.path.join(tmp, "src"))
    if ok.returncode != 0:
        print("the real tables fail:", ok.stderr)
        failures += 1
    # A type listed again with the same values is the same type.
    block = "".join(l + "\n" for l in ENUMS.splitlines() if l.startswith("DeviceAccessStatusEnum\t"))
    again = run(MEMBERS, ENUMS + block, "--check")
    if again.returncode != 0:
        print("an identical second listing is refused:", again.stderr)
        failures += 1
    for what, members, enums, message in cases:
        r = run(members if members is not None else MEMBERS, enums if enums is not None else ENUMS, "--check")
        if r.returncode == 0 or message not in r.stderr:
            print(f"{what}: expected a refusal with '{message}', got rc={r.returncode} {r.stderr.strip()}")
            failures += 1
sys.exit(1 if failures else 0)
