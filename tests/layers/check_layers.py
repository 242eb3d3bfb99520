#!/usr/bin/env python3
"""Checks that the folders of src/ include one another only downward.

Each folder has a rank; a file may include its own folder or a folder of a
lower rank, never one of a higher or the same other rank. platform/ (with
its posix/ and windows/ parts) includes nothing outside itself.
"""
import pathlib
import re
import sys

RANKS = {
    "driver": 3,
    "gate": 2,
    "runner": 2,
    "logfix": 2,
    "params": 1,
    "platform": 0,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                       pathlib.Path(__file__).resolve().parents[2] / "src")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANKS:
            faults.append(f"{path}: folder {folder}/ has no place in the layers")
            continue
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            to = target.split("/")[0]
            if to not in RANKS:
                faults.append(f"{path}: includes {target}, outside the layers")
            elif to != folder and RANKS[to] >= RANKS[folder]:
                faults.append(f"{path}: {folder}/ includes {target} (not below it)")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"layers of {src}: every include points downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
