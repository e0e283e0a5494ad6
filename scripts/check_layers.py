#!/usr/bin/env python3
"""Checks that every #include of the project follows the layers.

One folder is one library. A folder may include its own headers and those of the folders it
stands on (LAYERS below), nothing else; the test and benchmark folders mirror the source folders
(a test folder may also include the test helpers of the folders its own stands on).
The libraries that must stay inside one folder (libcurl in net/, SQLCipher in store/, Gumbo in
extract/, Qt in app/) are checked here too.

Usage: check_layers.py [ROOT]   (default: the repository this script lives in)
Exit status: 0 when every include is allowed, 1 otherwise (each offending line is printed).
"""

import os
import re
import sys

# folder -> the folders it may include besides itself. The one table of the layering.
LAYERS = {
    "text": [],
    "extract": ["text"],
    "net": ["text"],
    "settings": ["text", "extract"],
    "store": ["text", "extract"],
    "download": ["text", "extract", "net", "settings"],
    "job": ["text", "extract", "net", "settings", "store", "download"],
    # The presenter layer: the main window without widgets. Only it and app/ know a window.
    "window": ["text", "extract", "net", "settings", "store", "download", "job"],
    "cli": ["text", "extract", "net", "settings", "store", "download", "job"],
    "app": ["text", "extract", "net", "settings", "store", "download", "job", "window"],
}

# Shared test helpers: the loopback servers, temporary folders, child processes, scratch mounts.
TEST_SUPPORT = "tests/support"
TEST_SUPPORT_USES = ["text", "extract"]

# System headers that only some folders may include: (pattern, folders).
PRIVATE_LIBRARIES = [
    (re.compile(r"^curl/"), {"net"}),
    (re.compile(r"^(sqlite3|sqlcipher/)"), {"store"}),
    (re.compile(r"^gumbo\.h$"), {"extract"}),
    (re.compile(r"^Q[A-Za-z]+(/|$)|^Qt[A-Za-z]+/"), {"app"}),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def allowed_folders(relative_dir):
    """The folders a file in relative_dir may include, or None when it is not checked."""
    parts = relative_dir.split("/")
    if parts[0] in LAYERS:
        return {parts[0], *LAYERS[parts[0]]}, parts[0]
    if parts[0] in ("tests", "bench") and len(parts) > 1:
        if relative_dir.startswith(TEST_SUPPORT):
            return {TEST_SUPPORT, *TEST_SUPPORT_USES}, None
        mirrored = parts[1]
        if mirrored in LAYERS:
            own = f"{parts[0]}/{mirrored}"
            below = {f"{parts[0]}/{folder}" for folder in LAYERS[mirrored]}
            return {own, TEST_SUPPORT, mirrored, *LAYERS[mirrored], *below}, mirrored
        return None, None
    return None, None


def include_folder(path):
    """The folder an include names: "tests/support" for test helpers, else its first part."""
    if path.startswith("tests/") or path.startswith("bench/"):
        parts = path.split("/")
        return "/".join(parts[:2]) if len(parts) > 2 else parts[0]
    return path.split("/")[0] if "/" in path else None


def check(root):
    problems = []
    for top in sorted(set(LAYERS) | {"tests", "bench"}):
        base = os.path.join(root, top)
        for directory, _, files in os.walk(base):
            relative_dir = os.path.relpath(directory, root).replace(os.sep, "/")
            if "/data" in relative_dir or relative_dir.startswith("tests/data"):
                continue
            allowed, layer = allowed_folders(relative_dir)
            if allowed is None:
                continue
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                file = os.path.join(directory, name)
                relative = os.path.relpath(file, root)
                with open(file, encoding="utf-8", errors="replace") as handle:
                    for number, line in enumerate(handle, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        kind, target = match.groups()
                        if kind == '"':
                            folder = include_folder(target)
                            if folder is None:
                                continue  # a file beside this one (the moc output, say)
                            if folder not in allowed:
                                problems.append(
                                    f"{relative}:{number}: {relative_dir} may not include "
                                    f'"{target}" ({folder}/ is not below it)')
                        else:
                            for pattern, owners in PRIVATE_LIBRARIES:
                                if pattern.search(target) and layer not in owners:
                                    problems.append(
                                        f"{relative}:{number}: <{target}> belongs to "
                                        f"{'/'.join(sorted(owners))}/ only")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"layering: {len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
