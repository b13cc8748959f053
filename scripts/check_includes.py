#!/usr/bin/env python3
"""Checks that the libraries' include graph is the one CMake states.

Every library of the program (a qiro_library(...) call, or add_library(...)
with target_link_libraries(...) in the same CMakeLists.txt) owns the source
files of its folder. A quoted include in one of them must name a header of
the same library or of a library it links directly; and every library of
ours it links must be included by at least one of its files, so the CMake
graph stays the real one; and the graph has no loops. Tests and benchmarks
are not checked.

  scripts/check_includes.py            check; exit 1 on a violation
  scripts/check_includes.py --graph    print which folder includes which
"""
import os
import re
import sys

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
# Folders holding the program's libraries; tests, benchmarks and build
# folders are left out.
SOURCE_ROOTS = ["Orvel", "UI", "main"]
SOURCE_EXT = (".h", ".cpp")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
CALL = re.compile(r"\b(qiro_library|add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)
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


def resolve(include, including, owner, libraries):
    """The file an include names, as the compiler finds it: beside the
    including file, from the top folder, or from a library's folder."""
    candidates = [os.path.join(os.path.dirname(including), include), include]
    candidates += [os.path.join(lib.folder, include) for lib in libraries.values()]
    found = []
    for c in candidates:
        c = os.path.normpath(c)
        if c not in found and os.path.isfile(os.path.join(TOP, c)):
            found.append(c)
    return found


def cycles(libraries):
    """Loops in the graph of our libraries: the arrows must point one way."""
    found = []
    state = {}

    def visit(name, path):
        state[name] = "open"
        for dep in libraries[name].deps:
            if dep not in libraries:
                continue
            if state.get(dep) == "open":
                loop = path[path.index(dep):] + [dep]
                found.append("libraries include one another in a loop: " + " -> ".join(loop))
            elif dep not in state:
                visit(dep, path + [dep])
        state[name] = "done"

    for name in sorted(libraries):
        if name not in state:
            visit(name, [name])
    return found


def main():
    graph_only = "--graph" in sys.argv[1:]
    libraries = read_libraries()
    owner = assign_files(libraries)
    problems = []
    used = {name: set() for name in libraries}
    folder_graph = {}
    for path, lib in sorted(owner.items()):
        with open(os.path.join(TOP, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for include in INCLUDE.findall(text):
            found = resolve(include, path, owner, libraries)
            if not found:
                continue  # generated (moc) or outside the tree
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
