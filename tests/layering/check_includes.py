#!/usr/bin/env python3
"""Every include of the program's own headers points downwards.

    check_includes.py SOURCE_DIR

The layers and what each may use are the keldrun_library lines of the top
CMakeLists.txt (a library lists the libraries below it); a file in src/<layer>/
may include headers of its own layer and of those only. Prints each include
that points elsewhere and exits 1 when there is one.
"""
import os
import re
import sys

root = sys.argv[1]
allowed = {}
with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as cmake:
    for line in cmake:
        match = re.match(r"\s*keldrun_library\((\w+)([^)]*)\)", line)
        if match:
            allowed[match.group(1)] = {match.group(1), *match.group(2).split()}
if not allowed:
    sys.exit("no keldrun_library lines found")

include = re.compile(r'\s*#\s*include\s+"(\w+)/')
faults = []
for layer in sorted(allowed):
    folder = os.path.join(root, "src", layer)
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = include.match(line)
                if match and match.group(1) in allowed and match.group(1) not in allowed[layer]:
                    faults.append(f"src/{layer}/{name}:{number}: includes {match.group(1)}/, "
                                  f"which {layer} may not use")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
