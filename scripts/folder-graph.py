#!/usr/bin/env python3
"""The include graph between the folders of the product code, and its rules.

Every '#include "..."' of the product (everything but tests/, benchmarks/,
fuzz/ and the folders that hold no code) names a file from the repository
root; the folder of the including file then depends on the folder of the
included one. The folders belong to rooms (ROOMS below: a folder is in the
room of its longest matching name, engine/sweep in engine), and each room
says which rooms it may include and which system headers it may use.

  folder-graph.py [ROOT]            checks: no cycle between folders, no include
                                    outside a room's allowed rooms, no Qt, ALSA
                                    or Windows header outside the rooms that
                                    own them, every quoted include a file of
                                    the tree, and the rooms table of
                                    docs/architecture.md as --rooms prints it
  folder-graph.py --graph [ROOT]    prints the folder graph (with include counts)
  folder-graph.py --rooms [ROOT]    prints the rooms table for the docs

Exit status: 0 when the rules hold (or after printing), 1 with one line per
broken rule.
"""

import os
import re
import sys

# Folders at the top that hold no product code.
NOT_PRODUCT = {"tests", "benchmarks", "fuzz", "docs", "scripts", "cmake", "packaging", "build"}
SOURCE_ENDINGS = (".cpp", ".h", ".c", ".cc", ".hpp")

# The system headers that belong to one platform library.
QT = re.compile(r"^Q[A-Za-z]*(/|$)")
ALSA = re.compile(r"^alsa/")
WINDOWS = re.compile(
    r"^(windows|mmsystem|mmreg|commctrl|commdlg|shellapi|shlobj|winbase|wingdi|winuser)\.h$",
    re.IGNORECASE)
SYSTEM_LIBRARIES = {"Qt": QT, "ALSA": ALSA, "Windows": WINDOWS}

CORES = ["fourier", "tonegen", "capture", "mixer", "engine"]

# room: (what it holds, the rooms it may include, the system libraries it may use)
ROOMS = {
    "fourier": ("the windowed FFT", [], []),
    "platform": ("our device interfaces, the message queue, files and modules (posix/, windows/)",
                 [], []),
    "tonegen": ("the tone generator", ["platform"], []),
    "capture": ("the capture ring", ["platform"], []),
    "mixer": ("the mixer lines", ["platform"], []),
    "engine": ("the measurement (precision/, sweep/ beside it)",
               ["fourier", "tonegen", "capture", "mixer", "platform"], []),
    "platform/alsa": ("the real sound card on Linux", ["platform"], ["ALSA"]),
    "platform/winmm": ("the real sound card on Windows", ["platform"], ["Windows"]),
    "bench": ("the simulator: circuit, networks, card, in-process device", ["platform"], []),
    "bench/alsa-plugin": ("the simulator as an ALSA device", ["bench", "platform"], ["ALSA"]),
    "cmdline": ("the command-line layer: option tables, their parse, usage texts", [], []),
    "app": ("the form over the control model, the session, scripts, the headless meter",
            CORES + ["platform", "bench", "cmdline"], []),
    "app/qt": ("the Qt window, the help, readout, bench and sweep windows",
               ["app"] + CORES + ["platform", "bench"], ["Qt"]),
    "app/linux": ("the Linux program", ["app", "app/qt", "remote"] + CORES +
                  ["platform", "platform/alsa", "bench"], []),
    "app/win32": ("the Windows program and its GDI windows", ["app"] + CORES +
                  ["platform", "platform/winmm", "bench"], ["Windows"]),
    "remote": ("remote control: the SCPI language, its socket server, the LCR meter's commands",
               ["app"] + CORES + ["platform"], []),
    "tools": ("zintra-cli and its plot module",
              ["app", "app/qt"] + CORES +
              ["platform", "platform/alsa", "platform/winmm", "bench", "cmdline"],
              ["Qt"]),
}

# Where files of the platform room are allowed Windows headers: the Windows
# seam of files (platform/windows/) belongs to the platform room.
FOLDER_LIBRARIES = {"platform/windows": ["Windows"]}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')

ROOMS_BEGIN = "<!-- rooms: scripts/folder-graph.py --rooms -->"
ROOMS_END = "<!-- end of rooms -->"


def RoomOf(folder):
    best = None
    for room in ROOMS:
        if folder == room or folder.startswith(room + "/"):
            if best is None or len(room) > len(best):
                best = room
    return best


def ProductFiles(root):
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top in NOT_PRODUCT or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders[:] = sorted(s for s in subfolders if not s.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def ReadGraph(root):
    """edges[(from, to)] = count; includes[file] = [(kind, name)]."""
    edges = {}
    folders = set()
    includes = {}
    for path in ProductFiles(root):
        folder = os.path.dirname(path)
        folders.add(folder)
        found = []
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for line in text:
                m = INCLUDE.match(line)
                if m:
                    found.append((m.group(1), m.group(2)))
        includes[path] = found
        for kind, name in found:
            if kind == '"':
                to = os.path.dirname(name)
                if to != folder:
                    edges[(folder, to)] = edges.get((folder, to), 0) + 1
    return folders, edges, includes


def Cycles(folders, edges):
    """The folders on a cycle, as one path per cycle found (Tarjan's components)."""
    after = {f: sorted(t for (g, t) in edges if g == f) for f in folders}
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def Visit(f):
        index[f] = low[f] = len(index)
        stack.append(f)
        on_stack.add(f)
        for t in after.get(f, []):
            if t not in index:
                Visit(t)
                low[f] = min(low[f], low[t])
            elif t in on_stack:
                low[f] = min(low[f], index[t])
        if low[f] == index[f]:
            component = []
            while True:
                g = stack.pop()
                on_stack.discard(g)
                component.append(g)
                if g == f:
                    break
            if len(component) > 1:
                components.append(sorted(component))

    sys.setrecursionlimit(10000)
    for f in sorted(folders):
        if f not in index:
            Visit(f)
    return components


def RoomsTable():
    lines = ["| room | what lives there | may include | system headers |",
             "|---|---|---|---|"]
    for room, (what, allowed, libraries) in ROOMS.items():
        may = ", ".join("`%s/`" % r for r in allowed) or "the standard library only"
        headers = list(libraries) + ["%s in `%s/`" % (library, folder)
                                     for folder, granted in FOLDER_LIBRARIES.items()
                                     if RoomOf(folder) == room for library in granted]
        lines.append("| `%s/` | %s | %s | %s |" % (room, what, may, ", ".join(headers) or "-"))
    return "\n".join(lines) + "\n"


def Check(root):
    folders, edges, includes = ReadGraph(root)
    broken = []
    for folder in sorted(folders):
        if RoomOf(folder) is None:
            broken.append("%s/ belongs to no room (add it to ROOMS in scripts/folder-graph.py)" %
                          folder)
    for component in Cycles(folders, edges):
        broken.append("folder cycle: " + " <-> ".join(component))
    for (f, t), count in sorted(edges.items()):
        room, to_room = RoomOf(f), RoomOf(t)
        if room is None or room == to_room:
            continue
        if to_room is None or to_room not in ROOMS[room][1]:  # none: tests/, benchmarks/, ...
            files = [p for p, found in includes.items() if os.path.dirname(p) == f and
                     any(k == '"' and os.path.dirname(n) == t for k, n in found)]
            broken.append("%s/ may not include %s/ (%s)" % (f, t, ", ".join(sorted(files))))
    for path, found in sorted(includes.items()):
        folder = os.path.dirname(path)
        room = RoomOf(folder)
        if room is None:
            continue
        allowed = ROOMS[room][2] + FOLDER_LIBRARIES.get(folder, [])
        for kind, name in found:
            if kind == '"':
                if not os.path.isfile(os.path.join(root, name)):
                    broken.append('%s: #include "%s" is no file from the repository root' %
                                  (path, name))
                continue
            for library, pattern in SYSTEM_LIBRARIES.items():
                if pattern.search(name) and library not in allowed:
                    broken.append("%s: <%s> belongs to %s, not to %s/" % (path, name, library, room))
    docs = os.path.join(root, "docs", "architecture.md")
    if os.path.isfile(docs):
        with open(docs, encoding="utf-8") as text:
            page = text.read()
        begin, end = page.find(ROOMS_BEGIN), page.find(ROOMS_END)
        if begin < 0 or end < begin:
            broken.append("docs/architecture.md has no rooms table between %s and %s" %
                          (ROOMS_BEGIN, ROOMS_END))
        elif page[begin + len(ROOMS_BEGIN):end].strip() != RoomsTable().strip():
            broken.append("docs/architecture.md: the rooms table is not what "
                          "'scripts/folder-graph.py --rooms' prints")
    for line in broken:
        print("folder graph: " + line)
    return 1 if broken else 0


def PrintGraph(root):
    folders, edges, _ = ReadGraph(root)
    for f in sorted(folders):
        out = ["%s (%d)" % (t, edges[(g, t)]) for (g, t) in sorted(edges) if g == f]
        print("%s/ -> %s" % (f, ", ".join(out) if out else "-"))
    return 0


def main(args):
    what = "check"
    if args and args[0] in ("--graph", "--rooms", "--help", "-h"):
        what = args.pop(0)
    if len(args) > 1:
        print("usage: folder-graph.py [--graph | --rooms] [ROOT]", file=sys.stderr)
        return 2
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if what in ("--help", "-h"):
        print(__doc__.strip())
        return 0
    if what == "--graph":
        return PrintGraph(root)
    if what == "--rooms":
        sys.stdout.write(RoomsTable())
        return 0
    return Check(root)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
