#!/usr/bin/env python3
"""Checks that every project include follows the link table of the libraries.

A file of a library may include the headers of that library and of the libraries it links (directly or
through them); anything else is reported as "file:line: <lib> may not include <header>" and the check
fails. Run from CMake as a test, or by hand: check_includes.py <source root>.
"""
import os
import re
import sys

# Folder of each library (and of the application) and the folders whose headers it may include besides its own. "basic" is the
# header-only value types (vectors, matrices, boxes, lines, planes) and sits under every library.
ALLOWED = {
    "tavmar/basic": {"tavmar/basic"},
    "tavmar/util": {"tavmar/basic"},
    "tavmar/core": {"tavmar/basic", "tavmar/util"},
    "tavmar/tools": {"tavmar/basic", "tavmar/util"},
    "tavmar/fileio": {"tavmar/basic", "tavmar/util", "tavmar/core"},
    "tavmar/algorithm": {"tavmar/basic", "tavmar/util", "tavmar/core", "tavmar/tools"},
    "pcd_algorithm": {"tavmar/basic", "tavmar/util", "tavmar/core", "tavmar/tools", "tavmar/algorithm"},
    "tavmar/renderer": {"tavmar/basic", "tavmar/util", "tavmar/core", "tavmar/fileio", "tavmar/algorithm"},
    "tavmar/viewer": {"tavmar/basic", "tavmar/util", "tavmar/core", "tavmar/fileio", "tavmar/renderer"},
    "Tarnwick": {"tavmar/basic", "tavmar/util", "tavmar/core", "tavmar/fileio", "tavmar/algorithm",
                 "tavmar/renderer", "pcd_algorithm"},
    # Links nothing of the product's: it reaches the point cloud through the class declaration only.
    "application": {"tavmar/basic", "tavmar/core"},
}

# Single headers allowed across the table, with the reason.
EXCEPTIONS = {
    # The value types' inline code reports degenerate input through the light logging header, whose
    # functions live in tav_util; every library that uses the value types links tav_util.
    ("tavmar/basic", "tavmar/util/logging_light.h"),
    # The matrix algorithms of tav_basic are compiled into their own library, which links tav_util.
    ("tavmar/basic/matrix_algo.cpp", "tavmar/util/logging.h"),
    # The kd-trees are built over a point cloud's positions through the cloud's inline accessors; tav_tools
    # does not link tav_core.
    ("tavmar/tools", "tavmar/core/point_cloud.h"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]((?:tavmar/[a-z_]+|pcd_algorithm|application|Tarnwick)/[^>"]+)[>"]')


def owner(path):
    for folder in sorted(ALLOWED, key=len, reverse=True):
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def header_owner(header):
    for folder in ALLOWED:
        if header.startswith(folder + "/"):
            return folder
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    checked = 0
    for top in ("tavmar", "pcd_algorithm", "application", "Tarnwick"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".hpp", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                library = owner(path)
                if library is None:
                    continue
                checked += 1
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        header = match.group(1)
                        target = header_owner(header)
                        if target is None or target == library or target in ALLOWED[library]:
                            continue
                        if (library, header) in EXCEPTIONS or (path, header) in EXCEPTIONS:
                            continue
                        problems.append(f"{path}:{number}: {library} may not include {header}")
    for problem in problems:
        print(problem)
    print(f"{checked} files checked, {len(problems)} includes against the link table")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
