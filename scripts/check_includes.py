#!/usr/bin/env python3
"""Checks that the libraries' include graph is the one CMake states.

Every library of the program (a qiro_library(...) call, or add_library(...)
with target_link_libraries(...) in the same CMakeLists.txt) owns the source
files of its folder. A quoted include in one of them must name a header of
the same library or of a library it links directly (an include in angle
brackets that names one of the program's headers is checked as a quoted
one); and every library of
ours it links must be included by at least one of its files, so the CMake
graph stays the real one; and the graph has no loops. Tests and benchmarks
are not checked.

Inside a folder with declared layers (LAYERS), each unit (a file's name
without its extension) is in one layer, and its quoted includes name units
of its own layer or of lower ones only; the units include one another in no
loop. A file of the folder in no layer is a problem too, so a new unit
finds its place in the table.

  scripts/check_includes.py            check; exit 1 on a violation
  scripts/check_includes.py --graph    print which folder includes which
  --root DIR                           check the tree at DIR instead
  --layers FILE                        the layers from a JSON file
                                       ({folder: [[name, [units]], ...]})
                                       instead of LAYERS
"""
import argparse
import json
import os
import re
import sys

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
# Folders holding the program's libraries; tests, benchmarks and build
# folders are left out.
SOURCE_ROOTS = ["Orvel", "UI", "main"]
SOURCE_EXT = (".h", ".cpp")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ANGLED = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)
CALL = re.compile(r"\b(qiro_library|add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)
# The layers of a folder, from the bottom. A lower unit tells an upper one
# only through a callback or an observer it is given, never by including it.
LAYERS = {
    "Orvel/data/store": [
        ("the connection's state and the locks",
         ["SqlConnectionState", "StoreLocks", "MendFiles", "SqlDamage", "RowChanges"]),
        ("the connection and its statements",
         ["SqlConnection", "StoreHold", "SqlConnectionDamage", "SqlFileSwitch", "RefusalHooks",
          "SqlStatement", "SqlQuery", "StoreCompaction"]),
        ("the store and its transactions",
         ["SqlStore", "ChatRecordClear", "SqlTransaction", "DbSchema", "DbUpgrade",
          "TableHooks"]),
        ("what acts when the store cannot take a write",
         ["StoreProbe", "StoreMend", "LeftWrites", "KeptWrites", "KeptRecord",
          "KeptWritesReads", "EngineWiring"]),
    ],
    "Orvel/core/pictures": [
        ("the memory pictures hold",
         ["ImagePages", "FreedPages", "KeptPictures"]),
        ("the walk of a picture's structure",
         ["PictureReader", "PictureWalkFormats", "PictureWalk", "PictureWalkPng",
          "PictureWalkJpeg", "PictureWalkGif"]),
        ("the decoders",
         ["PictureRowScaler", "PictureDecoders"]),
        ("the loader and its threads",
         ["PictureLoading", "PictureLoader", "PictureLoadQueue"]),
    ],
}
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "DEPS", "STATIC", "SHARED", "OBJECT"}


class Library:
    def __init__(self, name, folder, recursive):
        self.name = name
        self.folder = folder  # relative to TOP
        self.recursive = recursive
        self.deps = []  # as written in CMake, ours and others'
        self.files = []


def words(text):
    text = re.sub(r"#[^\n]*", "", text)
    return [w for w in text.split() if w not in KEYWORDS]


def read_libraries():
    libraries = {}
    for root in SOURCE_ROOTS:
        for folder, dirs, files in os.walk(os.path.join(TOP, root)):
            dirs.sort()
            if "CMakeLists.txt" not in files:
                continue
            rel = os.path.relpath(folder, TOP)
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                text = f.read()
            for kind, args in CALL.findall(text):
                items = words(args)
                if not items:
                    continue
                name = items[0]
                if kind == "qiro_library":
                    lib = libraries.setdefault(name, Library(name, rel, True))
                    lib.deps += items[1:]
                elif kind == "add_library":
                    # The facade globs its own folder only; main/ names its files.
                    sources = [i for i in items[1:] if i.endswith(SOURCE_EXT)]
                    lib = libraries.setdefault(name, Library(name, rel, False))
                    lib.explicit = sources or None
                elif name in libraries:
                    libraries[name].deps += items[1:]
    return libraries


def assign_files(libraries):
    owner = {}
    by_folder = {lib.folder: lib for lib in libraries.values()}
    for lib in libraries.values():
        base = os.path.join(TOP, lib.folder)
        explicit = getattr(lib, "explicit", None)
        if explicit:
            paths = [os.path.join(lib.folder, s) for s in explicit]
        else:
            paths = []
            for folder, dirs, files in os.walk(base):
                rel = os.path.relpath(folder, TOP)
                if rel != lib.folder and (not lib.recursive or rel in by_folder):
                    dirs[:] = []
                    continue
                dirs.sort()
                paths += [os.path.join(rel, n) for n in sorted(files) if n.endswith(SOURCE_EXT)]
        for path in paths:
            if os.path.exists(os.path.join(TOP, path)):
                owner[os.path.normpath(path)] = lib
                lib.files.append(os.path.normpath(path))
    return owner


def includes_of(text):
    """The includes of a file as (name, quoted): an angled one is the
    compiler's search path's, never the including file's folder."""
    return ([(i, True) for i in INCLUDE.findall(text)] +
            [(i, False) for i in ANGLED.findall(text)])


def resolve(include, including, owner, libraries, quoted=True):
    """The file an include names, as the compiler finds it: beside the
    including file (quoted only), from the top folder, or from a library's
    folder. A system header (<QString>, <zlib.h>) names none of them."""
    candidates = [os.path.join(os.path.dirname(including), include)] if quoted else []
    candidates.append(include)
    candidates += [os.path.join(lib.folder, include) for lib in libraries.values()]
    found = []
    for c in candidates:
        c = os.path.normpath(c)
        if c not in found and os.path.isfile(os.path.join(TOP, c)):
            found.append(c)
    return found


def loops(edges, names):
    """The loops of a graph given as {name: names it points at}, each as
    the path that closes it."""
    found = []
    state = {}

    def visit(name, path):
        state[name] = "open"
        for dep in edges.get(name, ()):
            if state.get(dep) == "open":
                found.append(path[path.index(dep):] + [dep])
            elif dep not in state:
                visit(dep, path + [dep])
        state[name] = "done"

    for name in sorted(names):
        if name not in state:
            visit(name, [name])
    return found


def cycles(libraries):
    """Loops in the graph of our libraries: the arrows must point one way."""
    edges = {name: [d for d in lib.deps if d in libraries] for name, lib in libraries.items()}
    return ["libraries include one another in a loop: " + " -> ".join(loop)
            for loop in loops(edges, libraries)]


def unit(path):
    return os.path.splitext(os.path.basename(path))[0]


def layer_problems(owner, libraries):
    """The order inside each folder of LAYERS: includes point down or
    sideways, and the units include one another in no loop."""
    problems = []
    for folder, layers in sorted(LAYERS.items()):
        level = {}
        for index, (_, units) in enumerate(layers):
            for name in units:
                if name in level:
                    problems.append(f"{folder}: unit {name} is in two layers")
                level[name] = index
        files = sorted(p for p in owner if os.path.dirname(p) == os.path.normpath(folder))
        present = {unit(p) for p in files}
        for name in sorted(set(level) - present):
            problems.append(f"{folder}: layer unit {name} has no file")
        edges = {}
        for path in files:
            name = unit(path)
            if name not in level:
                problems.append(f"{path}: in no layer of {folder} (scripts/check_includes.py LAYERS)")
                continue
            with open(os.path.join(TOP, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for include, quoted in includes_of(text):
                found = resolve(include, path, owner, libraries, quoted)
                if not found or os.path.dirname(found[0]) != os.path.normpath(folder):
                    continue
                other = unit(found[0])
                if other == name or other not in level:
                    continue
                edges.setdefault(name, set()).add(other)
                if level[other] > level[name]:
                    problems.append(
                        f"{path}: includes \"{include}\" of a higher layer "
                        f"({layers[level[other]][0]}) than its own ({layers[level[name]][0]})")
        problems += [f"{folder}: units include one another in a loop: " + " -> ".join(loop)
                     for loop in loops({n: sorted(e) for n, e in edges.items()}, edges)]
    return problems


def main(argv=None):
    global TOP, LAYERS
    parser = argparse.ArgumentParser(description="Checks the libraries' include graph.")
    parser.add_argument("--graph", action="store_true", help="print which folder includes which")
    parser.add_argument("--root", help="the tree to check (the checkout by default)")
    parser.add_argument("--layers", help="a JSON file of layers in place of LAYERS")
    args = parser.parse_args(argv)
    if args.root:
        TOP = os.path.abspath(args.root)
    if args.layers:
        with open(args.layers, encoding="utf-8") as f:
            LAYERS = {folder: [(name, units) for name, units in layers]
                      for folder, layers in json.load(f).items()}
    graph_only = args.graph
    libraries = read_libraries()
    owner = assign_files(libraries)
    problems = []
    used = {name: set() for name in libraries}
    folder_graph = {}
    for path, lib in sorted(owner.items()):
        with open(os.path.join(TOP, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for include, quoted in includes_of(text):
            found = resolve(include, path, owner, libraries, quoted)
            if not found:
                continue  # generated (moc), a system header or outside the tree
            target = found[0]
            other = owner.get(target)
            if other is None:
                problems.append(f"{path}: includes \"{include}\", which belongs to no library ({target})")
                continue
            if other is lib:
                continue
            used[lib.name].add(other.name)
            folder_graph.setdefault(lib.folder, set()).add(other.folder)
            if other.name not in lib.deps:
                problems.append(
                    f"{path}: includes \"{include}\" of {other.name} ({other.folder}), "
                    f"which {lib.name} does not link")
    for name, lib in sorted(libraries.items()):
        for dep in lib.deps:
            if dep in libraries and dep not in used[name]:
                problems.append(f"{lib.folder}/CMakeLists.txt: {name} links {dep}, "
                                f"but none of its files includes a header of it")
        seen = set()
        for dep in lib.deps:
            if dep in seen:
                problems.append(f"{lib.folder}/CMakeLists.txt: {name} lists {dep} twice")
            seen.add(dep)
    problems += cycles(libraries)
    problems += layer_problems(owner, libraries)
    if graph_only:
        for folder in sorted(folder_graph):
            print(f"{folder} -> {', '.join(sorted(folder_graph[folder]))}")
        return 0
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_includes: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print(f"check_includes: {len(owner)} files of {len(libraries)} libraries include only what they link")
    return 0


if __name__ == "__main__":
    sys.exit(main())
