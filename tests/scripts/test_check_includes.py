#!/usr/bin/env python3
"""scripts/check_includes.py run on small trees of its own: a clean tree
passes, and each rule flags the fault planted for it."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                       "check_includes.py")

# Three libraries: the core, the data layer above it, and a layered folder
# inside the core that is a library of its own above the core.
CLEAN = {
    "Orvel/core/CMakeLists.txt": "qiro_library(lib_core DEPS Qt5::Core)\n",
    "Orvel/core/Base.h": "#pragma once\n#include <QString>\n#include <vector>\n",
    "Orvel/core/Base.cpp": '#include "Base.h"\n#include <algorithm>\n',
    "Orvel/data/CMakeLists.txt": "# a comment naming lib_layered\n"
                                 "qiro_library(lib_data DEPS lib_core Qt5::Sql)\n",
    "Orvel/data/Table.h": '#pragma once\n#include "Orvel/core/Base.h"\n',
    "Orvel/data/Table.cpp": '#include "Table.h"\n',
    "Orvel/core/layered/CMakeLists.txt": "qiro_library(lib_layered DEPS lib_core)\n",
    "Orvel/core/layered/Low.h": "#pragma once\n",
    "Orvel/core/layered/Low.cpp": '#include "Low.h"\n',
    "Orvel/core/layered/Spare.cpp": "int spare() { return 0; }\n",
    "Orvel/core/layered/Mid.h": '#pragma once\n#include "Low.h"\n',
    "Orvel/core/layered/Mid.cpp": '#include "Mid.h"\n',
    "Orvel/core/layered/Side.h": "#pragma once\n",
    "Orvel/core/layered/Side.cpp": '#include "Side.h"\n',
    "Orvel/core/layered/High.h": '#pragma once\n#include "Mid.h"\n#include "Side.h"\n',
    "Orvel/core/layered/High.cpp": '#include "High.h"\n#include "Base.h"\n',
}
LAYERS = {
    "Orvel/core/layered": [
        ["low", ["Low", "Spare"]],
        ["mid", ["Mid", "Side"]],
        ["high", ["High"]],
    ],
}


def run_checker(files, layers=LAYERS):
    """The checker's exit code and its report on a tree of these files."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        layers_file = os.path.join(root, "layers.json")
        with open(layers_file, "w", encoding="utf-8") as f:
            json.dump(layers, f)
        done = subprocess.run(
            [sys.executable, CHECKER, "--root", root, "--layers", layers_file],
            capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr


class CheckIncludesTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, report = run_checker(CLEAN)
        self.assertEqual(code, 0, report)
        self.assertIn("13 files of 3 libraries", report)

    def test_each_fault_is_flagged(self):
        # (what is planted, files replaced or added, what the report says)
        cases = [
            ("an include of a library not linked",
             {"Orvel/core/Base.cpp": '#include "Base.h"\n#include "Table.h"\n'},
             'Orvel/core/Base.cpp: includes "Table.h" of lib_data (Orvel/data), '
             "which lib_core does not link"),
            ("an include by path of a library not linked",
             {"Orvel/core/layered/Low.cpp": '#include "Low.h"\n#include "Orvel/data/Table.h"\n'},
             "which lib_layered does not link"),
            ("a linked library never included",
             {"Orvel/data/CMakeLists.txt": "qiro_library(lib_data DEPS lib_layered lib_core)\n"},
             "lib_data links lib_layered, but none of its files includes a header of it"),
            ("a library listed twice",
             {"Orvel/data/CMakeLists.txt": "qiro_library(lib_data DEPS lib_core lib_core)\n"},
             "lib_data lists lib_core twice"),
            ("a loop between libraries",
             {"Orvel/core/CMakeLists.txt": "qiro_library(lib_core DEPS lib_data Qt5::Core)\n",
              "Orvel/core/Base.cpp": '#include "Base.h"\n#include "Table.h"\n'},
             "libraries include one another in a loop: lib_core -> lib_data -> lib_core"),
            ("a loop through target_link_libraries",
             {"Orvel/core/CMakeLists.txt": "add_library(lib_core STATIC Base.cpp Base.h)\n"
                                           "target_link_libraries(lib_core PUBLIC lib_data)\n",
              "Orvel/core/Base.cpp": '#include "Base.h"\n#include "Table.h"\n'},
             "libraries include one another in a loop: lib_core -> lib_data -> lib_core"),
            ("an include one layer up that makes no loop",
             {"Orvel/core/layered/Spare.cpp": '#include "Mid.h"\n'},
             'Orvel/core/layered/Spare.cpp: includes "Mid.h" of a higher layer (mid) '
             "than its own (low)"),
            ("an include two layers up that makes no loop",
             {"Orvel/core/layered/Spare.cpp": '#include "High.h"\n'},
             'includes "High.h" of a higher layer (high) than its own (low)'),
            ("a unit in no layer",
             {"Orvel/core/layered/Stray.cpp": '#include "Low.h"\n'},
             "Orvel/core/layered/Stray.cpp: in no layer of Orvel/core/layered"),
            ("a layer unit without a file",
             {"Orvel/core/layered/Spare.cpp": None},
             "Orvel/core/layered: layer unit Spare has no file"),
            ("a loop among units of one layer",
             {"Orvel/core/layered/Side.cpp": '#include "Side.h"\n#include "Mid.h"\n',
              "Orvel/core/layered/Mid.cpp": '#include "Mid.h"\n#include "Side.h"\n'},
             "Orvel/core/layered: units include one another in a loop: Mid -> Side -> Mid"),
            ("an angled include of a library not linked",
             {"Orvel/core/Base.cpp": '#include "Base.h"\n#include <Table.h>\n'},
             'Orvel/core/Base.cpp: includes "Table.h" of lib_data (Orvel/data), '
             "which lib_core does not link"),
            ("an angled include by path of a library not linked",
             {"Orvel/core/Base.cpp": '#include "Base.h"\n#include <Orvel/data/Table.h>\n'},
             "which lib_core does not link"),
            ("an angled include one layer up",
             {"Orvel/core/layered/Spare.cpp": "#include <Mid.h>\n"},
             'includes "Mid.h" of a higher layer (mid) than its own (low)'),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                files = dict(CLEAN)
                for path, text in change.items():
                    if text is None:
                        del files[path]
                    else:
                        files[path] = text
                code, report = run_checker(files)
                self.assertEqual(code, 1, report)
                self.assertIn(expected, report)
                # One fault, one problem: a rule does not fire on the rest of
                # the tree.
                self.assertIn("check_includes: 1 problem(s)", report)


if __name__ == "__main__":
    unittest.main()
