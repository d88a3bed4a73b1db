#!/usr/bin/env python3
"""Checks that the service folders of src/features form a one-way graph.

Reads the `#include "..."` lines of every source under src/features/<subsystem>/ except the
ui/ folders (the screens), and of src/core and src/models. It fails when
  - the subsystems' services include each other in a circle, directly or round about: for each
    circle it names the include that closes it (file:line -> header) and the way round;
  - a service includes a screen (a features/*/ui/ header, src/app or src/design);
  - src/models includes anything above it, or src/core includes anything outside src/core.
With --graph it also prints the folders' arrows and, when they are one-way, their floors.

Usage: check_layers.py [--graph] [ROOT]   (ROOT: the checkout, by default this script's parent)
"""

import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
SCREEN_TOPS = ("app/", "design/")


def includes_of(path):
    """(line number, header) of each quoted include of one file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1)


def sources_under(top, skip_ui):
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        if skip_ui:
            dirs[:] = [d for d in dirs if d != "ui"]
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def is_screen(header):
    return header.startswith(SCREEN_TOPS) or (
        header.startswith("features/") and "/ui/" in header)


def read_tree(root):
    """The folders' arrows {a: {b: [(file, line, header)]}} and the plain rule breaches."""
    src = os.path.join(root, "src")
    features = os.path.join(src, "features")
    arrows = collections.defaultdict(lambda: collections.defaultdict(list))
    folders = set()
    breaches = []
    if os.path.isdir(features):
        for subsystem in sorted(os.listdir(features)):
            top = os.path.join(features, subsystem)
            if not os.path.isdir(top):
                continue
            folders.add(subsystem)
            for path in sources_under(top, skip_ui=True):
                shown = os.path.relpath(path, root)
                for line, header in includes_of(path):
                    if is_screen(header):
                        breaches.append(f"{shown}:{line} -> {header}: a service includes a screen")
                        continue
                    parts = header.split("/")
                    if parts[0] == "features" and len(parts) > 2 and parts[1] != subsystem:
                        arrows[subsystem][parts[1]].append((shown, line, header))
    allowed = {"core": ("core/",), "models": ("core/", "models/")}
    for layer, tops in allowed.items():
        top = os.path.join(src, layer)
        if not os.path.isdir(top):
            continue
        for path in sources_under(top, skip_ui=False):
            shown = os.path.relpath(path, root)
            for line, header in includes_of(path):
                first = header.split("/")[0] + "/"
                # Only the project's own folders count; a header beside the file is its own.
                if first in ("core/", "models/", "features/", "app/", "design/") \
                        and not header.startswith(tops):
                    breaches.append(f"{shown}:{line} -> {header}: src/{layer} reaches above itself")
    return folders, arrows, breaches


def strongly_connected(nodes, edges):
    """Tarjan's components of the graph {a: set(b)}."""
    index, low, on_stack, stack, parts = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.add(w)
                if w == v:
                    break
            parts.append(part)

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return parts


def shortest_path(edges, start, goal):
    """The folders from start to goal along the arrows, fewest steps, or None."""
    previous = {start: None}
    queue = collections.deque([start])
    while queue:
        v = queue.popleft()
        if v == goal:
            path = []
            while v is not None:
                path.append(v)
                v = previous[v]
            return path[::-1]
        for w in sorted(edges.get(v, ())):
            if w not in previous:
                previous[w] = v
                queue.append(w)
    return None


def left_in_circles(folders, edges, a, b):
    """How many folders still lie on a circle once the arrow a -> b is gone."""
    edges[a].discard(b)
    left = sum(len(p) for p in strongly_connected(folders, edges) if len(p) > 1)
    edges[a].add(b)
    return left


def closing_includes(folders, arrows):
    """The includes to take away, each with the circle it closes, until the arrows are one-way.

    Each time, the arrow taken for the closing one is the thinnest (fewest includes); among
    those, the one whose removal leaves the fewest folders in circles (one back-include that
    closes several circles at once), then the one into the folder fewest others use: a single
    back-include into a subsystem otherwise used only from above closes a circle, not the many
    includes of a widely used service.
    """
    edges = {a: set(bs) for a, bs in arrows.items()}
    users = collections.Counter(b for a in edges for b in edges[a])
    found = []
    while True:
        parts = [p for p in strongly_connected(folders, edges) if len(p) > 1]
        if not parts:
            return found
        candidates = [(len(arrows[a][b]), left_in_circles(folders, edges, a, b), users[b], a, b)
                      for part in parts for a in part for b in edges.get(a, ()) if b in part]
        *_, a, b = min(candidates)
        circle = shortest_path(edges, b, a) + [b]
        found.append((a, b, circle))
        edges[a].discard(b)


def floors(folders, arrows):
    """Each folder's floor in a one-way graph: 0 uses no other folder, else one above its highest."""
    level = {}

    def floor_of(v):
        if v not in level:
            level[v] = 1 + max((floor_of(w) for w in arrows.get(v, ())), default=-1)
        return level[v]

    for v in folders:
        floor_of(v)
    return level


def first_include(arrows, a, b):
    shown, line, header = arrows[a][b][0]
    return f"{shown}:{line} -> {header}"


def main(argv):
    show_graph = "--graph" in argv
    rest = [a for a in argv if a != "--graph"]
    root = rest[0] if rest else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders, arrows, breaches = read_tree(root)
    circles = closing_includes(folders, arrows)

    if show_graph:
        for a in sorted(arrows):
            for b in sorted(arrows[a]):
                print(f"{a} -> {b} ({len(arrows[a][b])}): {first_include(arrows, a, b)}")
        if not circles:
            level = floors(folders, arrows)
            for n in range(max(level.values(), default=-1) + 1):
                print(f"floor {n}: {', '.join(sorted(f for f in folders if level[f] == n))}")
        print()

    for breach in breaches:
        print(f"layers: {breach}")
    for a, b, circle in circles:
        print(f"layers: {first_include(arrows, a, b)} closes a circle: {' -> '.join(circle)}")
        for x, y in zip(circle, circle[1:]):
            more = len(arrows[x][y]) - 1
            also = f" (and {more} more)" if more else ""
            print(f"    {x} -> {y}: {first_include(arrows, x, y)}{also}")
    if breaches or circles:
        print(f"layers: {len(circles)} circle(s), {len(breaches)} other breach(es); the arrows "
              "between src/features/*/ (outside ui/) must point one way")
        return 1
    print(f"layers: {len(folders)} service folders, {sum(len(b) for b in arrows.values())} "
          "arrows, one way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
