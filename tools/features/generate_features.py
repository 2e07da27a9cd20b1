#!/usr/bin/env python3
"""Generates the feature accessor classes and the feature enumeration types.

Inputs (checked in beside this script):
  members.tsv  class, position, member, kind, enum_type   one row per member, in binding order
  enums.tsv    enum_type, value, entry, bound             one row per value; bound = no marks a value
                                                          that no entry of the feature carries

Outputs:
  --include-dir  FeatureEnums.h and one public header per class (Camera.h, TransportLayer*.h)
  --source-dir   per class: <Class>.cpp and the internal <Class>Members.h (the members in binding
                 order, visited by the creation, binding and destruction code and by tests);
                 FeatureEnumInstances.h (extern declarations of the creation of the typed enumeration
                 wrappers) and FeatureEnumInstances<k>.cpp (its explicit instantiations, split for a
                 parallel build)

The tables are validated before anything is written; any fault stops the build with a message
naming the row.
"""

import argparse
import collections
import csv
import os
import re
import sys
import textwrap

CLASSES = ["Camera", "TransportLayerSystem", "TransportLayerInterface", "TransportLayerDevice",
           "TransportLayerStream"]
KINDS = ["integer", "float", "boolean", "command", "string", "register", "enumeration"]
INTERFACE = {"integer": "IInteger", "float": "IFloat", "boolean": "IBoolean", "command": "ICommand",
             "string": "IString", "register": "IRegister"}
# The enumeration type of a camera feature is its name + "Enums", of a transport-layer feature + "Enum".
TYPE_SUFFIX = {"Camera": "Enums"}
DEFAULT_TYPE_SUFFIX = "Enum"

# Expected totals: members per class and kind, enumeration values bound per class.
EXPECTED = {
    "Camera": dict(members=674, integer=328, float=60, boolean=49, command=37, string=16, register=3,
                   enumeration=181, values=1488),
    "TransportLayerSystem": dict(members=26, integer=12, float=0, boolean=3, command=1, string=9, register=0,
                                 enumeration=1, values=7),
    "TransportLayerInterface": dict(members=47, integer=27, float=0, boolean=0, command=4, string=12,
                                    register=0, enumeration=4, values=19),
    "TransportLayerDevice": dict(members=42, integer=14, float=0, boolean=5, command=3, string=13, register=0,
                                 enumeration=7, values=27),
    "TransportLayerStream": dict(members=40, integer=31, float=0, boolean=4, command=0, string=1, register=0,
                                 enumeration=4, values=15),
}
EXPECTED_TYPES = 196
EXPECTED_ENTRIES = 1549
INSTANCE_FILES = 8

IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
# C++ keywords and alternative tokens that Python's keyword list lacks.
CXX_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char16_t
char32_t class compl const constexpr const_cast continue decltype default delete do double dynamic_cast
else enum explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register reinterpret_cast return
short signed sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())

BANNER = "// Generated from tools/features/members.tsv and enums.tsv by generate_features.py. Do not edit.\n"


class TableError(Exception):
    pass


def check_identifier(text, what):
    if not IDENTIFIER.match(text) or text in CXX_KEYWORDS:
        raise TableError(f"{what}: '{text}' is not a valid identifier")
    if text.startswith("__") or re.match(r"^_[A-Z]", text):
        raise TableError(f"{what}: '{text}' is a reserved identifier")


def read_tsv(path, columns):
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE)
        header = next(reader, None)
        if header != columns:
            raise TableError(f"{path}: the header must be {' '.join(columns)}")
        rows = []
        for number, row in enumerate(reader, start=2):
            if len(row) != len(columns):
                raise TableError(f"{path}:{number}: expected {len(columns)} columns, found {len(row)}")
            rows.append((f"{os.path.basename(path)}:{number}", row))
        return rows


def parse_int(text, where):
    if not re.match(r"^(0|[1-9][0-9]*)$", text):
        raise TableError(f"{where}: '{text}' is not a non-negative integer")
    return int(text)


class EnumType:
    def __init__(self, name):
        self.name = name
        self.entries = []  # bound entry names, by value
        self.extras = []   # (value, name) of values no entry carries

    @property
    def stem(self):
        return re.sub(r"Enums?$", "", self.name)

    def enumerator(self, entry):
        return f"{self.stem}_{entry}"


def load_enums(path):
    types = collections.OrderedDict()
    blocks = []  # (type, [(value, entry, bound, where)]) in file order, one block per run of rows
    for where, (name, value, entry, bound) in read_tsv(path, ["enum_type", "value", "entry", "bound"]):
        check_identifier(name, where)
        check_identifier(entry, where)
        if bound not in ("yes", "no"):
            raise TableError(f"{where}: bound must be yes or no, not '{bound}'")
        if not blocks or blocks[-1][0] != name:
            blocks.append((name, []))
        blocks[-1][1].append((parse_int(value, where), entry, bound == "yes", where))
    for name, rows in blocks:
        if not (name.endswith("Enums") or name.endswith("Enum")):
            raise TableError(f"{rows[0][3]}: type '{name}' must end in Enums or Enum")
        t = EnumType(name)
        seen = set()
        for index, (value, entry, bound, where) in enumerate(rows):
            if value != index:
                raise TableError(f"{where}: {name} value {value} out of order (expected {index})")
            if entry in seen:
                raise TableError(f"{where}: {name} lists '{entry}' twice")
            seen.add(entry)
            if bound:
                if t.extras:
                    raise TableError(f"{where}: {name}: bound value {value} after an unbound one")
                t.entries.append(entry)
            else:
                t.extras.append((value, entry))
        if not t.entries:
            raise TableError(f"{rows[0][3]}: {name} has no bound value")
        if name in types:
            old = types[name]
            if (old.entries, old.extras) != (t.entries, t.extras):
                raise TableError(f"{rows[0][3]}: {name} is listed twice with different values")
            continue
        types[name] = t
    return types


Member = collections.namedtuple("Member", "position name kind type where")


def load_members(path, types):
    classes = collections.OrderedDict((c, []) for c in CLASSES)
    for where, (cls, position, name, kind, type_name) in read_tsv(
            path, ["class", "position", "member", "kind", "enum_type"]):
        if cls not in classes:
            raise TableError(f"{where}: unknown class '{cls}'")
        check_identifier(name, where)
        if kind not in KINDS:
            raise TableError(f"{where}: unknown kind '{kind}'")
        if kind == "enumeration":
            expected = name + TYPE_SUFFIX.get(cls, DEFAULT_TYPE_SUFFIX)
            if type_name != expected:
                raise TableError(f"{where}: the type of {cls}::{name} must be {expected}, not '{type_name}'")
            if type_name not in types:
                raise TableError(f"{where}: type {type_name} is not defined in the enumeration table")
        elif type_name:
            raise TableError(f"{where}: a {kind} member takes no enumeration type")
        members = classes[cls]
        pos = parse_int(position, where)
        if pos != len(members):
            raise TableError(f"{where}: {cls} position {pos} where {len(members)} is next (gap or repeat)")
        if any(m.name == name for m in members):
            raise TableError(f"{where}: {cls} has the member {name} twice")
        members.append(Member(pos, name, kind, type_name, where))
    return classes


def check_totals(classes, types):
    used = collections.OrderedDict()
    for cls, members in classes.items():
        counts = collections.Counter(m.kind for m in members)
        found = dict(members=len(members), values=sum(len(types[m.type].entries) for m in members if m.type))
        found.update({k: counts.get(k, 0) for k in KINDS})
        if found != EXPECTED[cls]:
            diff = ", ".join(f"{k} {found[k]} (expected {v})" for k, v in EXPECTED[cls].items() if found[k] != v)
            raise TableError(f"{cls}: {diff}")
        for m in members:
            if m.type:
                used.setdefault(m.type, []).append(f"{cls}::{m.name}")
    unused = [t for t in types if t not in used]
    if unused:
        raise TableError(f"enumeration types no member uses: {', '.join(unused)}")
    if len(types) != EXPECTED_TYPES:
        raise TableError(f"{len(types)} enumeration types (expected {EXPECTED_TYPES})")
    entries = sum(len(t.entries) for t in types.values())
    if entries != EXPECTED_ENTRIES:
        raise TableError(f"{entries} enumeration entries (expected {EXPECTED_ENTRIES})")
    # Enumerators share the namespace: they must be distinct from each other and from the types.
    owner = {}
    for t in types.values():
        for entry in t.entries + [name for _, name in t.extras]:
            e = t.enumerator(entry)
            check_identifier(e, t.name)
            if e in owner or e in types:
                raise TableError(f"enumerator {e} of {t.name} clashes with {owner.get(e, e)}")
            owner[e] = t.name
    return used


# ---------------------------------------------------------------- output


def write_file(path, text):
    # Always (re)written, so that the build sees every output newer than its inputs.
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def enums_header(types):
    out = [BANNER, "#pragma once\n",
           "// The feature enumeration types: value i of a type stands for the entry that the feature's\n",
           "// member binds with index i (see the feature accessor classes).\n\n",
           "namespace Kelvorane {\n"]
    for t in types.values():
        out.append(f"\nenum {t.name} {{\n")
        for value, entry in enumerate(t.entries):
            out.append(f"  {t.enumerator(entry)} = {value},\n")
        for value, name in t.extras:
            out.append(f"  {t.enumerator(name)} = {value},  // no entry of the feature carries it\n")
        out.append("};\n")
    out.append("\n}  // namespace Kelvorane\n")
    return "".join(out)


CLASS_NOTE = {
    "Camera": "the camera's own node map, bound by Init",
    "TransportLayerSystem": "the node map of a transport-layer system module",
    "TransportLayerInterface": "the node map of one interface module",
    "TransportLayerDevice": "the node map of one device module",
    "TransportLayerStream": "the node map of one data-stream module",
}


def member_declarations(members):
    out = []
    for m in members:
        if m.type:
            out.append(f"  GenApi::IEnumerationT<{m.type}>* {m.name} = nullptr;\n")
        else:
            out.append(f"  GenApi::{INTERFACE[m.kind]}* {m.name} = nullptr;\n")
    return "".join(out)


def interface_includes(members):
    headers = {INTERFACE[m.kind] + ".h" for m in members if not m.type}
    if any(m.type for m in members):
        headers.add("IEnumerationT.h")
    return "".join(f'#include <kelvorane/KelvGenApi/{h}>\n' for h in sorted(headers))


def comment(text):
    """A paragraph as "// " lines of at most 100 characters."""
    return "".join(f"// {line}\n" for line in textwrap.wrap(text, 97, break_long_words=False,
                                                             break_on_hyphens=False))


def class_header(cls, members):
    uses_enums = any(m.type for m in members)
    out = [BANNER, "#pragma once\n",
           comment(f"Kelvorane::{cls}: one member per standard feature of {CLASS_NOTE[cls]}, named after "
                   "the feature and typed on its kind. "
                   + ("Before Init, and where" if cls == "Camera" else "Until the object is bound, and where")
                   + " the node map lacks the feature, a member is unbound: its access mode is NI, its value "
                   "operations throw -1006 (KELVORANE_ERR_INVALID_HANDLE, \"Invalid handle of type <class>.\"), "
                   "and those an enumeration member answers from its table of values (SetValue, GetValue, "
                   "operator(), operator=, GetEntry, GetCurrentEntry) throw -2006 (GENICAM_ERR_ACCESS)."),
           "// This header is generated into the build tree, so it reaches the library's other public\n",
           "// headers through the include folder (<kelvorane/...>) rather than by a relative path.\n\n"]
    if cls == "Camera":
        out.append('#include <kelvorane/CameraBase.h>\n')
    else:
        out.append('#include <kelvorane/KelvoraneDefs.h>\n#include <kelvorane/KelvGenApi/INodeMap.h>\n')
    if uses_enums:
        out.append('#include "FeatureEnums.h"\n')
    out.append(interface_includes(members))
    out.append("\nnamespace Kelvorane {\n\n")
    if cls == "Camera":
        out.append(
            "class KELVORANE_API Camera : public CameraBase {\n"
            " public:\n"
            "  // Members unbound until Init.\n"
            "  Camera();\n"
            "  ~Camera() override;\n"
            "  Camera(const Camera&) = delete;\n"
            "  Camera& operator=(const Camera&) = delete;\n\n"
            "  // Initialises the camera and binds every member to its node map. Init on an initialised\n"
            "  // camera changes nothing (other threads may go on reading the members). When the\n"
            "  // initialisation fails the members are left unbound; when binding fails, the members from\n"
            "  // the failing one on are left unbound. DeInit leaves the members bound to a node map that no\n"
            "  // longer reaches the device: use them again after the next Init.\n"
            "  void Init() override;\n\n")
    else:
        out.append(
            f"class KELVORANE_API {cls} {{\n"
            " public:\n"
            f"  {cls}();  // members unbound\n"
            "  // Members bound to the node map; a null node map leaves them unbound.\n"
            f"  explicit {cls}(GenApi::INodeMap* nodeMap);\n"
            f"  ~{cls}();\n"
            f"  {cls}(const {cls}&) = delete;\n"
            "  // Changes nothing: each object keeps its own members and their bindings.\n"
            f"  {cls}& operator=(const {cls}& other);\n"
            "  // Binds every member to the node map (a member whose feature it lacks ends unbound).\n"
            "  // When binding fails, the members from the failing one on are left unbound.\n"
            f"  {cls}& operator=(GenApi::INodeMap& nodeMap);\n\n")
    out.append(member_declarations(members))
    out.append("};\n\n}  // namespace Kelvorane\n")
    return "".join(out)


def entry_array(t):
    return f"kEntries_{t.name}"


def members_header(cls, members, types):
    out = [BANNER, "#pragma once\n",
           f"// The members of {cls} in binding order, for the code that creates, binds and destroys them.\n",
           "// VisitMembers calls visitor(member, name) for a value member and\n",
           "// visitor(member, name, entries) for an enumeration member, entries[i] naming value i.\n\n",
           f'#include <kelvorane/{cls}.h>\n\n',
           "namespace Kelvorane {\nnamespace features {\n\n"]
    for name in dict.fromkeys(m.type for m in members if m.type):
        t = types[name]
        guard = f"KELV_FEATURE_ENTRIES_{name}"
        out.append(f"#ifndef {guard}\n#define {guard}\n")
        out.append(f"inline constexpr const char* const {entry_array(t)}[] = {{\n")
        line = "   "
        for entry in t.entries:
            item = f' "{entry}",'
            if len(line) + len(item) > 110:
                out.append(line + "\n")
                line = "   "
            line += item
        out.append(line + "\n};\n#endif\n")
    out.append(f"\ninline constexpr int k{cls}MemberCount = {len(members)};\n\n")
    out.append(f"template <typename Visitor>\nvoid VisitMembers({cls}& o, Visitor& visit) {{\n")
    for m in members:
        if m.type:
            out.append(f'  visit(o.{m.name}, "{m.name}", {entry_array(types[m.type])});\n')
        else:
            out.append(f'  visit(o.{m.name}, "{m.name}");\n')
    out.append("}\n\n}  // namespace features\n}  // namespace Kelvorane\n")
    return "".join(out)


def class_source(cls):
    head = [BANNER,
            f'#include <kelvorane/{cls}.h>\n\n',
            f'#include "{cls}Members.h"\n',
            '#include "FeatureEnumInstances.h"\n',
            '#include "features/FeatureMembers.h"\n\n',
            "namespace Kelvorane {\n\n"]
    if cls == "Camera":
        body = (
            "Camera::Camera() { features::CreateMembers(*this); }\n\n"
            "Camera::~Camera() { features::DestroyMembers(*this); }\n\n"
            "// The camera binds the members itself (BindCameraMembers), before its initialisation counts\n"
            "// as done: an Init that finds the camera initialised leaves them as they are, also while\n"
            "// other threads read them, and returns only once they are bound; a failed Init unbinds them.\n"
            "void Camera::Init() { CameraBase::Init(); }\n\n"
            "void features::BindCameraMembers(Camera& camera, GenApi::INodeMap* nodeMap) {\n"
            "  features::BindMembers(camera, nodeMap);\n"
            "}\n")
    else:
        body = (
            f"{cls}::{cls}() {{ features::CreateMembers(*this); }}\n\n"
            f"{cls}::{cls}(GenApi::INodeMap* nodeMap) {{ features::CreateMembers(*this, nodeMap); }}\n\n"
            f"{cls}::~{cls}() {{ features::DestroyMembers(*this); }}\n\n"
            f"{cls}& {cls}::operator=(const {cls}&) {{ return *this; }}\n\n"
            f"{cls}& {cls}::operator=(GenApi::INodeMap& nodeMap) {{\n"
            "  features::BindMembers(*this, &nodeMap);\n"
            "  return *this;\n"
            "}\n")
    return "".join(head) + body + "\n}  // namespace Kelvorane\n"


def instances_text(names, head, prefix):
    """The creation of the typed enumeration wrappers of the given types: declared (prefix "extern
    template") or instantiated (prefix "template"). Only what creating a wrapper needs is instantiated
    (its constructor, its vtables and the functions they name), not every member of the class."""
    out = [BANNER, head, '#include <kelvorane/FeatureEnums.h>\n\n#include "features/FeatureMembers.h"\n\n',
           "namespace Kelvorane {\nnamespace features {\n"]
    out.extend(f"{prefix} void Create<{name}>(GenApi::IEnumerationT<{name}>*& member);\n" for name in names)
    out.append("}  // namespace features\n}  // namespace Kelvorane\n")
    return "".join(out)


def instances_header(types):
    return instances_text(types, "#pragma once\n"
                          "// The typed enumeration wrappers of the feature enumeration types are made in one place,\n"
                          "// FeatureEnumInstances<k>.cpp; every other file calls those functions.\n\n",
                          "extern template")


def instances_source(names):
    return instances_text(names, "", "template")


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--members", default=os.path.join(here, "members.tsv"))
    p.add_argument("--enums", default=os.path.join(here, "enums.tsv"))
    p.add_argument("--include-dir", help="where the public headers go")
    p.add_argument("--source-dir", help="where the sources and internal headers go")
    p.add_argument("--check", action="store_true", help="validate the tables and write nothing")
    args = p.parse_args(argv)
    try:
        types = load_enums(args.enums)
        classes = load_members(args.members, types)
        check_totals(classes, types)
    except (TableError, OSError) as e:
        print(f"generate_features.py: {e}", file=sys.stderr)
        return 1
    if args.check:
        return 0
    if not args.include_dir or not args.source_dir:
        p.error("--include-dir and --source-dir are needed unless --check is given")
    os.makedirs(args.include_dir, exist_ok=True)
    os.makedirs(args.source_dir, exist_ok=True)
    write_file(os.path.join(args.include_dir, "FeatureEnums.h"), enums_header(types))
    for cls, members in classes.items():
        write_file(os.path.join(args.include_dir, f"{cls}.h"), class_header(cls, members))
        write_file(os.path.join(args.source_dir, f"{cls}Members.h"), members_header(cls, members, types))
        write_file(os.path.join(args.source_dir, f"{cls}.cpp"), class_source(cls))
    write_file(os.path.join(args.source_dir, "FeatureEnumInstances.h"), instances_header(types))
    names = list(types)
    for k in range(INSTANCE_FILES):
        chunk = names[k::INSTANCE_FILES]
        write_file(os.path.join(args.source_dir, f"FeatureEnumInstances{k}.cpp"), instances_source(chunk))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
