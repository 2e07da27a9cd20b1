#!/usr/bin/env python3
"""Generates the simulated camera's description files and its C++ register map.

Both come from one feature table (a Python data module), so the register map the camera
answers from and the description the host reads can never disagree.

usage: generate_camera.py --table camera_features.py --out-dir DIR
Writes NORQ_Camera_GEV.xml, NORQ_Camera_U3V.xml, their zipped forms NORQ_Camera_GEV.zip and
NORQ_Camera_U3V.zip, NORQ_Camera_GUI.xml, NORQ_Camera_GUI.zip and CameraRegisterMap.cpp into DIR.
"""

import argparse
import hashlib
import importlib.util
import io
import os
import re
import sys
import zipfile
from xml.sax.saxutils import escape

TRANSPORTS = ("GEV", "U3V")
KINDS = ("int", "float", "bool", "cmd", "str", "enum", "reg")
NAME_RE = re.compile(r"^[A-Za-z][A-Za-z0-9_]*$")


class TableError(Exception):
    pass


def load_table(path):
    spec = importlib.util.spec_from_file_location("camera_features", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def display_name(name):
    words = re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", " ", name)
    return words.replace("_", " ")


def default_length(kind):
    return {"float": 8}.get(kind, 4)


# ----------------------------------------------------------------------------- register map

def build_regions(table):
    """Expands the feature table into register regions with addresses, and checks it."""
    bases = {name: base for name, base, _ in table.CATEGORY_BASES}
    features = {}
    for row in table.FEATURES:
        name = row["name"]
        if not NAME_RE.match(name):
            raise TableError(f"invalid feature name {name!r}")
        if name in features:
            raise TableError(f"feature {name} defined twice")
        if row["kind"] not in KINDS:
            raise TableError(f"{name}: unknown kind {row['kind']}")
        if row["category"] not in bases:
            raise TableError(f"{name}: unknown category {row['category']}")
        if row["kind"] == "enum":
            names = [e[0] for e in row["entries"]]
            values = [e[1] for e in row["entries"]]
            if len(set(names)) != len(names) or len(set(values)) != len(values):
                raise TableError(f"{name}: duplicate enumeration entry")
            for n in names:
                if not NAME_RE.match(n):
                    raise TableError(f"{name}: invalid entry name {n!r}")
        features[name] = row

    regions = []
    next_address = dict(bases)

    def add(row, count=1, selector=None):
        length = row.get("length", default_length(row["kind"]))
        size = length * count
        category = row["category"]
        address = (next_address[category] + 7) & ~7
        next_address[category] = address + size
        limit = min([b for b in bases.values() if b > bases[category]] + [table.GUI_MANIFEST_ADDRESS])
        if address + size > limit:
            raise TableError(f"{row['name']}: category {category} overflows its address block")
        region = dict(row)
        region.update(address=address, length=length, count=count, selector=selector)
        regions.append(region)
        return region

    for row in table.FEATURES:
        sel = row.get("selector")
        count = 1
        if sel:
            if sel not in features:
                raise TableError(f"{row['name']}: unknown selector {sel}")
            srow = features[sel]
            if srow["kind"] == "enum":
                count = len(srow["entries"])
                if [e[1] for e in srow["entries"]] != list(range(count)):
                    raise TableError(f"selector {sel}: entry values must be 0..N-1")
            else:
                count = row.get("count") or (srow["max"] + 1)
        add(row, count, sel)
        if row.get("implemented_mask"):
            add(dict(name=row["name"] + "Implemented", kind="int", category=row["category"], access="RO",
                     length=1, default="$implemented", internal=True, persist=False, tooltip="",
                     implemented_of=row["name"]),
                len(row["entries"]), row["name"])
    return regions


def persistent(r):
    """Settings that user sets save and restore, and that the description marks streamable."""
    return r["access"] == "RW" and r["kind"] not in ("cmd", "reg") and r.get("persist", True)


def region_applies(region, transport):
    return region.get("transport") in (None, transport)


# ----------------------------------------------------------------------------- description XML

class Xml:
    def __init__(self):
        self.lines = []

    def open(self, depth, tag, attrs=""):
        self.lines.append("  " * depth + f"<{tag}{attrs}>")

    def close(self, depth, tag):
        self.lines.append("  " * depth + f"</{tag}>")

    def elem(self, depth, tag, text, attrs=""):
        self.lines.append("  " * depth + f"<{tag}{attrs}>{escape(str(text))}</{tag}>")

    def text(self):
        return "\n".join(self.lines) + "\n"


def hexnum(value):
    return f"0x{value:X}"


class DescriptionWriter:
    def __init__(self, table, regions, transport):
        self.t = table
        self.transport = transport
        self.regions = [r for r in regions if region_applies(r, transport)]
        self.by_name = {r["name"]: r for r in self.regions}
        self.endianess = "BigEndian" if transport == "GEV" else "LittleEndian"
        self.x = Xml()
        self.category_members = {name: [] for name, _, _ in table.CATEGORY_BASES}

    # common elements of every node, in schema order
    def common(self, d, tooltip="", display=None, visibility=None, event_id=None, implemented=None,
               locked=None):
        if tooltip:
            self.x.elem(d, "ToolTip", tooltip)
        if display:
            self.x.elem(d, "DisplayName", display)
        if visibility and visibility != "Beginner":
            self.x.elem(d, "Visibility", visibility)
        if event_id is not None:
            self.x.elem(d, "EventID", f"{event_id:X}")
        if implemented:
            self.x.elem(d, "pIsImplemented", implemented)
        if locked:
            self.x.elem(d, "pIsLocked", locked)

    def register_body(self, d, address, length, access, port="Device", index=None, stride=None,
                      nocache=False, invalidators=()):
        self.x.elem(d, "Address", hexnum(address))
        if index:
            self.x.elem(d, "pIndex", index, f' Offset="{stride}"')
        self.x.elem(d, "Length", length)
        self.x.elem(d, "AccessMode", access)
        self.x.elem(d, "pPort", port)
        if nocache:
            self.x.elem(d, "Cachable", "NoCache")
        for node in invalidators:
            self.x.elem(d, "pInvalidator", node)

    def int_reg(self, d, tag_name, namespace, address, length, access, signed=False, port="Device",
                index=None, stride=None, nocache=False, row=None, display=True, invalidators=()):
        self.x.open(d, "IntReg", f' Name="{tag_name}" NameSpace="{namespace}"')
        if row is not None:
            self.feature_common(d + 1, row, display)
        else:
            self.x.elem(d + 1, "Visibility", "Invisible")
        self.register_body(d + 1, address, length, access, port, index, stride, nocache, invalidators)
        self.x.elem(d + 1, "Sign", "Signed" if signed else "Unsigned")
        self.x.elem(d + 1, "Endianess", self.endianess)
        if row is not None and row.get("unit"):
            self.x.elem(d + 1, "Unit", row["unit"])
        if row is not None and row.get("representation"):
            self.x.elem(d + 1, "Representation", row["representation"])
        self.x.close(d, "IntReg")

    def float_reg(self, d, name, namespace, address, length, access, port="Device", index=None, stride=None,
                  nocache=False, row=None, invalidators=()):
        self.x.open(d, "FloatReg", f' Name="{name}" NameSpace="{namespace}"')
        if row is not None:
            self.feature_common(d + 1, row)
        else:
            self.x.elem(d + 1, "Visibility", "Invisible")
        self.register_body(d + 1, address, length, access, port, index, stride, nocache, invalidators)
        self.x.elem(d + 1, "Endianess", self.endianess)
        if row is not None and row.get("unit"):
            self.x.elem(d + 1, "Unit", row["unit"])
        self.x.close(d, "FloatReg")

    def feature_common(self, d, row, display=True):
        self.common(d, row.get("tooltip", ""), display_name(row["name"]) if display else None,
                    row.get("visibility"), locked=self.lock_of(row))

    @staticmethod
    def lock_of(row):
        """The node whose non-zero value makes the feature read-only: TLParamsLocked for the settings that
        acquisition holds still, the feature's own formula for one locked while its selector names an entry."""
        if row.get("locked_while"):
            return row["name"] + "Locked"
        return "TLParamsLocked" if row.get("locked") else None

    def emit_lock(self, d, r):
        """The formula behind locked_while=(selector, entry): 1 while the selector names that entry."""
        if not r.get("locked_while"):
            return
        selector, entry = r["locked_while"]
        value = dict(self.by_name[selector]["entries"])[entry]
        self.x.open(d, "IntSwissKnife", f' Name="{r["name"]}Locked" NameSpace="Custom"')
        self.x.elem(d + 1, "Visibility", "Invisible")
        self.x.elem(d + 1, "pVariable", selector, ' Name="SELECTED"')
        self.x.elem(d + 1, "Formula", f"SELECTED = {value}")
        self.x.close(d, "IntSwissKnife")

    def open_value(self, d, tag, r):
        """Opens a value node: common elements, then Streamable for the settings user sets keep."""
        ns = "Custom" if r.get("internal") else "Standard"
        self.x.open(d, tag, f' Name="{r["name"]}" NameSpace="{ns}"')
        self.feature_common(d + 1, r)
        if persistent(r):
            self.x.elem(d + 1, "Streamable", "Yes")

    def limits(self, d, r):
        if "min" in r:
            self.x.elem(d, "Min", r["min"])
        if "limit" in r:
            self.x.elem(d, "pMax", r["name"] + "Limit")
        elif "pmax" in r:
            self.x.elem(d, "pMax", r["pmax"])
        elif "max" in r:
            self.x.elem(d, "Max", r["max"])
        if "inc" in r:
            self.x.elem(d, "Inc", r["inc"])
        if r.get("unit"):
            self.x.elem(d, "Unit", r["unit"])

    @staticmethod
    def uncached(r):
        """Values the camera changes on its own or computes from other settings are read from it every time."""
        return bool(r.get("volatile") or r.get("derived"))

    def invalidators(self, r):
        """Nodes whose execution changes the register behind r without writing it: loading a user set
        restores the persistent settings and recomputes the values derived from them."""
        if persistent(r) or r.get("derived"):
            return ("UserSetLoad",)
        return ()

    def index_of(self, r):
        if not r.get("selector"):
            return None, None
        return self.by_name[r["selector"]]["name"] + "Reg", r["length"]

    def selected(self, name):
        return [r["name"] for r in self.regions if r.get("selector") == name and not r.get("internal")
                and r["name"] != name]

    def emit_feature(self, r):
        x, name, kind, access = self.x, r["name"], r["kind"], r["access"]
        index, stride = self.index_of(r)
        ns = "Custom" if r.get("internal") else "Standard"
        d = 1
        self.emit_lock(d, r)
        # Read-only integers and floats are plain register nodes; the rest sit over a register.
        if r.get("implemented_of"):
            return self.emit_implemented(r)
        if kind == "int" and access == "RO":
            self.int_reg(d, name, ns, r["address"], r["length"], "RO", r.get("signed", False), index=index,
                         stride=stride, nocache=self.uncached(r), row=r, invalidators=self.invalidators(r))
            return
        if kind == "float" and access == "RO":
            self.float_reg(d, name, ns, r["address"], r["length"], "RO", index=index, stride=stride,
                           nocache=self.uncached(r), row=r, invalidators=self.invalidators(r))
            return
        if kind == "str":
            x.open(d, "StringReg", f' Name="{name}" NameSpace="{ns}"')
            self.feature_common(d + 1, r)
            self.register_body(d + 1, r["address"], r["length"], access, index=index, stride=stride,
                               nocache=self.uncached(r), invalidators=self.invalidators(r))
            x.close(d, "StringReg")
            return
        if kind == "reg":
            x.open(d, "Register", f' Name="{name}" NameSpace="{ns}"')
            self.feature_common(d + 1, r)
            self.register_body(d + 1, r["address"], r["length"], access, index=index, stride=stride,
                               nocache=True)
            x.close(d, "Register")
            return
        reg = name + "Reg"
        if kind == "int":
            self.open_value(d, "Integer", r)
            x.elem(d + 1, "pValue", reg)
            self.limits(d + 1, r)
            if r.get("representation"):
                x.elem(d + 1, "Representation", r["representation"])
            for s in self.selected(name):
                x.elem(d + 1, "pSelected", s)
            x.close(d, "Integer")
            self.int_reg(d, reg, "Custom", r["address"], r["length"], access, r.get("signed", False),
                         index=index, stride=stride, nocache=self.uncached(r), invalidators=self.invalidators(r))
            if "limit" in r:
                limit, minus = r["limit"]
                x.open(d, "IntSwissKnife", f' Name="{name}Limit" NameSpace="Custom"')
                x.elem(d + 1, "Visibility", "Invisible")
                x.elem(d + 1, "pVariable", limit, ' Name="LIMIT"')
                x.elem(d + 1, "pVariable", minus, ' Name="USED"')
                x.elem(d + 1, "Formula", "LIMIT - USED")
                x.close(d, "IntSwissKnife")
            if r.get("value_all"):
                x.open(d, "Register", f' Name="{r["value_all"]}" NameSpace="Standard"')
                self.common(d + 1, f"All entries of {name} at once.", display_name(r["value_all"]), "Expert")
                self.register_body(d + 1, r["address"], r["length"] * r["count"], access, nocache=True)
                x.close(d, "Register")
                self.category_members[r["category"]].append(r["value_all"])
            return
        if kind == "float":
            self.open_value(d, "Float", r)
            x.elem(d + 1, "pValue", reg)
            self.limits(d + 1, r)
            x.elem(d + 1, "Representation", "Linear")
            x.close(d, "Float")
            self.float_reg(d, reg, "Custom", r["address"], r["length"], access, index=index, stride=stride,
                           nocache=self.uncached(r), invalidators=self.invalidators(r))
            return
        if kind == "bool":
            self.open_value(d, "Boolean", r)
            x.elem(d + 1, "pValue", reg)
            x.elem(d + 1, "OnValue", 1)
            x.elem(d + 1, "OffValue", 0)
            x.close(d, "Boolean")
            self.int_reg(d, reg, "Custom", r["address"], r["length"], access, index=index, stride=stride,
                         nocache=self.uncached(r), invalidators=self.invalidators(r))
            return
        if kind == "cmd":
            x.open(d, "Command", f' Name="{name}" NameSpace="{ns}"')
            self.feature_common(d + 1, r)
            x.elem(d + 1, "pValue", reg)
            x.elem(d + 1, "CommandValue", 1)
            x.close(d, "Command")
            self.int_reg(d, reg, "Custom", r["address"], r["length"], "RW", index=index, stride=stride,
                         nocache=True)
            return
        if kind == "enum":
            self.open_value(d, "Enumeration", r)
            for entry, value in r["entries"]:
                x.open(d + 1, "EnumEntry", f' Name="{entry}" NameSpace="Standard"')
                x.elem(d + 2, "DisplayName", display_name(entry))
                if r.get("implemented_mask"):
                    x.elem(d + 2, "pIsImplemented", f"{name}Implemented_{entry}")
                x.elem(d + 2, "Value", hexnum(value) if value > 0xFFFF else value)
                x.close(d + 1, "EnumEntry")
            x.elem(d + 1, "pValue", reg)
            for s in self.selected(name):
                x.elem(d + 1, "pSelected", s)
            x.close(d, "Enumeration")
            self.int_reg(d, reg, "Custom", r["address"], r["length"], access, index=index, stride=stride,
                         nocache=self.uncached(r), invalidators=self.invalidators(r))
            return
        raise TableError(f"{name}: cannot describe kind {kind}")

    def emit_implemented(self, r):
        owner = self.by_name[r["implemented_of"]]
        for i, (entry, _) in enumerate(owner["entries"]):
            self.int_reg(1, f"{owner['name']}Implemented_{entry}", "Custom", r["address"] + i, 1, "RO")

    def emit_events(self):
        x = self.x
        header, id_offset, ts_offset = self.t.EVENT_HEADERS[self.transport]
        for ev in self.t.EVENTS + [self.t.TEST_EVENT]:
            e = ev["name"]
            port = f"Event{e}Port"
            members = [f"Event{e}", f"Event{e}Timestamp"] + [f"Event{e}{f[0]}" for f in ev["fields"]]
            x.open(1, "Category", f' Name="Event{e}Data" NameSpace="Standard"')
            self.common(2, f"Data of the {e} event.", f"Event {display_name(e)} Data", "Expert")
            for m in members:
                x.elem(2, "pFeature", m)
            x.close(1, "Category")
            self.category_members["EventControl"].append(f"Event{e}Data")
            self.int_reg(1, f"Event{e}", "Standard", id_offset, 2, "RO", port=port,
                         row=dict(name=f"Event{e}", tooltip=f"Identifier of the {e} event.", visibility="Expert"))
            self.int_reg(1, f"Event{e}Timestamp", "Standard", ts_offset, 8, "RO", port=port,
                         row=dict(name=f"Event{e}Timestamp", tooltip=f"Time stamp of the {e} event.",
                                  visibility="Expert"))
            for field, offset, length, signed in ev["fields"]:
                self.int_reg(1, f"Event{e}{field}", "Standard", header + offset, length, "RO", signed, port=port,
                             row=dict(name=f"Event{e}{field}", tooltip=f"{display_name(field)} of the {e} event.",
                                      visibility="Expert"))
            x.open(1, "Port", f' Name="{port}" NameSpace="Standard"')
            self.common(2, f"Port of the {e} event data.", visibility="Invisible", event_id=ev["id"])
            x.close(1, "Port")

    def emit_chunks(self):
        x = self.x
        pixel_formats = self.by_name["PixelFormat"]["entries"]
        for ch in self.t.CHUNKS:
            if not ch["fields"]:
                continue
            port = f"Chunk{ch['entry']}Port"
            for feature, kind, offset, length, signed in ch["fields"]:
                row = dict(name=feature, tooltip=f"{display_name(feature)} chunk of the image.")
                self.category_members["ChunkDataControl"].append(feature)
                if kind == "int":
                    self.int_reg(1, feature, "Standard", offset, length, "RO", signed, port=port, row=row)
                elif kind == "float":
                    self.float_reg(1, feature, "Standard", offset, length, "RO", port=port, row=row)
                elif kind == "reg":
                    x.open(1, "Register", f' Name="{feature}" NameSpace="Standard"')
                    self.feature_common(2, row)
                    self.register_body(2, offset, length, "RO", port=port)
                    x.close(1, "Register")
                elif kind == "conf":
                    x.open(1, "Converter", f' Name="{feature}" NameSpace="Standard"')
                    self.feature_common(2, row)
                    x.elem(2, "FormulaTo", "FROM * 65535")
                    x.elem(2, "FormulaFrom", "TO / 65535")
                    x.elem(2, "pValue", feature + "Raw")
                    x.elem(2, "Representation", "Linear")
                    x.close(1, "Converter")
                    self.int_reg(1, feature + "Raw", "Custom", offset, length, "RO", port=port)
                elif kind == "enum":
                    x.open(1, "Enumeration", f' Name="{feature}" NameSpace="Standard"')
                    self.feature_common(2, row)
                    for entry, value in pixel_formats:
                        x.open(2, "EnumEntry", f' Name="{entry}" NameSpace="Standard"')
                        x.elem(3, "Value", hexnum(value))
                        x.close(2, "EnumEntry")
                    x.elem(2, "pValue", feature + "Reg")
                    x.close(1, "Enumeration")
                    self.int_reg(1, feature + "Reg", "Custom", offset, length, "RO", port=port)
            x.open(1, "Port", f' Name="{port}" NameSpace="Standard"')
            self.common(2, f"Port of the {ch['entry']} chunk.", visibility="Invisible")
            x.elem(2, "ChunkID", f"{ch['id']:08X}")
            x.close(1, "Port")

    def write(self):
        t, x = self.t, self.x
        ns = "GEV" if self.transport == "GEV" else "USB"
        x.lines.append('<?xml version="1.0" encoding="utf-8"?>')
        x.open(0, "RegisterDescription",
               f' ModelName="NORQSimCam{self.transport}" VendorName="NORQ" StandardNameSpace="{ns}"'
               ' SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"'
               ' MajorVersion="1" MinorVersion="0" SubMinorVersion="0"'
               f' ToolTip="NORQ simulated area-scan camera ({self.transport})"'
               ' ProductGuid="6F1E2C3A-4B5D-4E6F-8A9B-0C1D2E3F4A5B"'
               f' VersionGuid="6F1E2C3A-4B5D-4E6F-8A9B-0C1D2E3F4A{"5C" if ns == "GEV" else "5D"}"'
               ' xmlns="http://www.genicam.org/GenApi/Version_1_1"'
               ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
               ' xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1'
               ' http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd"')
        body_start = len(x.lines)
        for r in self.regions:
            if not r.get("internal"):
                self.category_members[r["category"]].append(r["name"])
            self.emit_feature(r)
        self.emit_events()
        self.emit_chunks()
        x.open(1, "Port", ' Name="Device" NameSpace="Standard"')
        self.common(2, "Port to the camera registers.", visibility="Invisible")
        x.close(1, "Port")
        body = x.lines[body_start:]
        del x.lines[body_start:]
        x.open(1, "Category", ' Name="Root" NameSpace="Standard"')
        self.common(2, "Top-level category of the camera features.", "Root")
        for name, _, _ in t.CATEGORY_BASES:
            x.elem(2, "pFeature", name)
        x.close(1, "Category")
        for name, _, tip in t.CATEGORY_BASES:
            x.open(1, "Category", f' Name="{name}" NameSpace="Standard"')
            self.common(2, tip, display_name(name))
            for m in self.category_members[name]:
                x.elem(2, "pFeature", m)
            x.close(1, "Category")
        x.lines.extend(body)
        x.close(0, "RegisterDescription")
        return x.text()


def gui_description(table, regions):
    x = Xml()
    x.lines.append('<?xml version="1.0" encoding="utf-8"?>')
    x.open(0, "GuiDescription", ' ModelName="NORQSimCam" VendorName="NORQ" Version="1.0.0"')
    for name, _, tip in table.CATEGORY_BASES:
        x.open(1, "Page", f' Name="{name}" Title="{escape(display_name(name))}"')
        for r in regions:
            if r["category"] == name and not r.get("internal") and r.get("visibility") in (None, "Beginner"):
                x.elem(2, "Feature", "", f' Name="{r["name"]}"')
        x.close(1, "Page")
    x.close(0, "GuiDescription")
    return x.text()


def zip_bytes(member, data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo(member, date_time=(2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data)
    return out.getvalue()


# ----------------------------------------------------------------------------- C++ register map

def cstr(text):
    return '"' + str(text).replace("\\", "\\\\").replace('"', '\\"') + '"'


def byte_array(name, data):
    lines = [f"const unsigned char {name}[] = {{"]
    for i in range(0, len(data), 24):
        lines.append("  " + ", ".join(str(b) for b in data[i:i + 24]) + ",")
    lines.append("};")
    return "\n".join(lines)


def cpp_source(table, regions, descriptions, zipped, gui_zip):
    index = {r["name"]: i for i, r in enumerate(regions)}
    kind_names = dict(int="Integer", float="Float", bool="Boolean", cmd="Command", str="String",
                      enum="Enumeration", reg="Register")
    out = ["// Generated by generate_camera.py from camera_features.py. Do not edit.",
           '#include "RegisterTable.h"', "", "namespace norq::camera::detail {", "namespace {"]
    for r in regions:
        if r["kind"] == "enum":
            items = ", ".join(f"{{{cstr(n)}, {v}}}" for n, v in r["entries"])
            out.append(f"const EntryDef k{r['name']}Entries[] = {{{items}}};")
    out.append("}  // namespace")
    out.append("")
    out.append("const RegisterDef kRegisters[] = {")
    for r in regions:
        transports = {None: "kGev | kU3v", "GEV": "kGev", "U3V": "kU3v"}[r.get("transport")]
        entries = f"k{r['name']}Entries, {len(r['entries'])}" if r["kind"] == "enum" else "nullptr, 0"
        default = r.get("default", 0)
        lo = r.get("min")
        hi = r.get("max")
        out.append(
            f"  {{{cstr(r['name'])}, 0x{r['address']:X}, {r['length']}, {r['count']}, Kind::{kind_names[r['kind']]},"
            f" Access::{r['access']}, {str(bool(r.get('signed'))).lower()}, {str(bool(r.get('locked'))).lower()},"
            f" {str(persistent(r)).lower()}, {str(bool(r.get('internal'))).lower()}, uint8_t({transports}),"
            f" {cstr(default)}, {index[r['selector']] if r.get('selector') else -1}, {entries},"
            f" {str(lo is not None).lower()}, {float(lo or 0)!r}, {str(hi is not None).lower()},"
            f" {float(hi or 0)!r}, {r.get('inc', 1)}}},")
    out.append("};")
    out.append(f"const size_t kRegisterCount = {len(regions)};")
    out.append("")
    out.append("const ChunkDef kChunks[] = {")
    for ch in table.CHUNKS:
        out.append(f"  {{{cstr(ch['entry'])}, {cstr('Chunk' + ch['entry'])}, 0x{ch['id']:X}, {ch['length']}}},")
    out.append("};")
    out.append(f"const size_t kChunkCount = {len(table.CHUNKS)};")
    out.append("const EventDef kEvents[] = {")
    for ev in table.EVENTS + [table.TEST_EVENT]:
        out.append(f"  {{{cstr(ev['name'])}, 0x{ev['id']:X}, {ev['payload']}}},")
    out.append("};")
    out.append(f"const size_t kEventCount = {len(table.EVENTS) + 1};")
    for t in TRANSPORTS:
        h = table.EVENT_HEADERS[t]
        out.append(f"const EventHeaderDef kEventHeader{t.capitalize()} = {{{h[0]}, {h[1]}, {h[2]}}};")
    out.append("")
    out.append("namespace {")
    for t in TRANSPORTS:
        out.append(byte_array(f"kDescription{t.capitalize()}Bytes", descriptions[t]))
        out.append(byte_array(f"kZippedDescription{t.capitalize()}Bytes", zipped[t]))
    out.append(byte_array("kGuiBytes", gui_zip))
    out.append("}  // namespace")
    for t in TRANSPORTS:
        for kind, ext in (("", "xml"), ("Zipped", "zip")):
            array = f"k{kind}Description{t.capitalize()}Bytes"
            out.append(f"const BlobDef k{kind}Description{t.capitalize()} = "
                       f"{{\"NORQ_Camera_{t}.{ext}\", {array}, sizeof({array})}};")
    out.append('const BlobDef kGuiDescription = {"NORQ_Camera_GUI.zip", kGuiBytes, sizeof(kGuiBytes)};')
    sha = hashlib.sha1(gui_zip).digest()
    out.append("const unsigned char kGuiSha1[20] = {" + ", ".join(str(b) for b in sha) + "};")
    out.append(f"const uint64_t kGuiManifestAddress = 0x{table.GUI_MANIFEST_ADDRESS:X};")
    out.append(f"const uint64_t kDescriptionAddress = 0x{table.DESCRIPTION_ADDRESS:X};")
    out.append(f"const uint64_t kGuiAddress = 0x{table.GUI_ADDRESS:X};")
    out.append(f"const uint32_t kFileCount = {len(table.FILES)};")
    out.append("const FileDef kFiles[] = {" + ", ".join(
        f"{{{cstr(n)}, {str(w).lower()}, {c}}}" for n, w, c in table.FILES) + "};")
    out.append("const PixelFormatDef kPixelFormats[] = {" + ", ".join(
        f"{{{cstr(n)}, 0x{c:X}, {table.COLOR_FILTERS.index(f)}}}" for n, c, f in table.PIXEL_FORMATS) + "};")
    out.append(f"const size_t kPixelFormatCount = {len(table.PIXEL_FORMATS)};")
    out.append("}  // namespace norq::camera::detail")
    return "\n".join(out) + "\n"


def write_if_changed(path, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", required=True)
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args(argv)
    table = load_table(args.table)
    try:
        regions = build_regions(table)
    except TableError as e:
        print(f"camera feature table: {e}", file=sys.stderr)
        return 1
    os.makedirs(args.out_dir, exist_ok=True)
    descriptions, zipped = {}, {}
    for t in TRANSPORTS:
        descriptions[t] = DescriptionWriter(table, regions, t).write().encode("utf-8")
        zipped[t] = zip_bytes(f"NORQ_Camera_{t}.xml", descriptions[t])
        write_if_changed(os.path.join(args.out_dir, f"NORQ_Camera_{t}.xml"), descriptions[t])
        write_if_changed(os.path.join(args.out_dir, f"NORQ_Camera_{t}.zip"), zipped[t])
    gui = gui_description(table, regions).encode("utf-8")
    gui_zip = zip_bytes("NORQ_Camera_GUI.xml", gui)
    write_if_changed(os.path.join(args.out_dir, "NORQ_Camera_GUI.xml"), gui)
    write_if_changed(os.path.join(args.out_dir, "NORQ_Camera_GUI.zip"), gui_zip)
    write_if_changed(os.path.join(args.out_dir, "CameraRegisterMap.cpp"),
                     cpp_source(table, regions, descriptions, zipped, gui_zip))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
