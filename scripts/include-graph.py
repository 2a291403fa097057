#!/usr/bin/env python3
"""The house as its includes build it: every folder of sources is a room, an
arrow runs from a room to each room whose header one of its files includes,
and a room stands one floor above the highest room it includes (floor 1
includes no other room). Prints the drawing that ARCHITECTURE.md holds
between its include-graph marks; with --check, fails when the drawing there is
not this one, or when the rooms include each other in a circle.

Usage: include-graph.py ROOT [--check]
"""
import os
import re
import sys

# Where the rooms are, and the roots that quoted includes are resolved from
# (besides the including file's own folder), as the build's include paths.
# The tests are not drawn; a folder of theirs that a room includes would be
# drawn as a room of its own.
SOURCE_TREES = ['src', 'tools', 'web', 'bench', 'demo', 'fuzz', 'harness', 'tests']
INCLUDE_ROOTS = ['src', 'tools', 'harness', 'tests/support']
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp')
SKIPPED = {'fuzz/seeds'}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
BEGIN = '<!-- include-graph: drawn by scripts/include-graph.py, checked by the CTest ArchitectureDrawnFromIncludes -->'
END = '<!-- end of include-graph -->'
WIDTH = 110


def source_folders(root):
    folders = {}
    for tree in SOURCE_TREES:
        for folder, subfolders, files in os.walk(os.path.join(root, tree)):
            relative = os.path.relpath(folder, root)
            subfolders[:] = sorted(name for name in subfolders if os.path.join(relative, name) not in SKIPPED)
            sources = sorted(name for name in files if name.endswith(SOURCE_SUFFIXES))
            if sources:
                folders[relative] = [os.path.join(folder, name) for name in sources]
    return folders


def resolved(root, including_file, name):
    for base in [os.path.dirname(including_file)] + [os.path.join(root, tree) for tree in INCLUDE_ROOTS]:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return os.path.relpath(candidate, root)
    return None


def room_of(rooms, path):
    folder = os.path.dirname(path)
    return folder if folder in rooms else None


def is_test(room):
    return room.split(os.sep)[0] == 'tests'


# The rooms outside the tests and the test folders they reach.
def drawn_rooms(arrows):
    drawn = {room for room in arrows if not is_test(room)}
    waiting = list(drawn)
    while waiting:
        for target in arrows[waiting.pop()]:
            if target not in drawn:
                drawn.add(target)
                waiting.append(target)
    return {room: arrows[room] for room in drawn}


def include_graph(root):
    folders = source_folders(root)
    arrows = {room: set() for room in folders}
    unresolved = []
    for room, files in folders.items():
        for file in files:
            with open(file, encoding='utf-8', errors='replace') as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = resolved(root, file, match.group(1))
                    target_room = room_of(folders, target) if target else None
                    if target_room is None and not is_test(room):
                        unresolved.append(f'{os.path.relpath(file, root)}:{number}: "{match.group(1)}" is no file of a room')
                    elif target_room is not None and target_room != room:
                        arrows[room].add(target_room)
    return drawn_rooms(arrows), unresolved


def floors(arrows):
    floor = {}
    visiting = []

    def floor_of(room):
        if room in floor:
            return floor[room]
        if room in visiting:
            raise ValueError('the rooms include each other in a circle: ' +
                             ' -> '.join(visiting[visiting.index(room):] + [room]))
        visiting.append(room)
        floor[room] = 1 + max((floor_of(target) for target in arrows[room]), default=0)
        visiting.pop()
        return floor[room]

    for room in sorted(arrows):
        floor_of(room)
    return floor


def drawing(arrows, floor):
    rooms = sorted(arrows, key=lambda room: (-floor[room], room))
    name_width = max(len(room) for room in rooms)
    lines = []
    for room in rooms:
        head = f'{floor[room]:>5}  {room:<{name_width}}'
        targets = sorted(arrows[room], key=lambda target: (-floor[target], target))
        line = head + ('  -> ' if targets else '')
        for k, target in enumerate(targets):
            piece = target + (',' if k + 1 < len(targets) else '')
            if len(line) + 1 + len(piece) > WIDTH and not line.endswith('-> '):
                lines.append(line.rstrip())
                line = ' ' * (len(head) + 5)
            line += ('' if line.endswith(('-> ', '     ')) else ' ') + piece
        lines.append(line.rstrip())
    header = f'{"floor":>5}  {"room":<{name_width}}  -> the rooms it includes'
    return '\n'.join(['```', header] + lines + ['```'])


def drawn_in(architecture):
    with open(architecture, encoding='utf-8') as text:
        content = text.read()
    if BEGIN not in content or END not in content:
        return None
    return content.split(BEGIN, 1)[1].split(END, 1)[0].strip()


def main(arguments):
    if len(arguments) not in (1, 2) or (len(arguments) == 2 and arguments[1] != '--check'):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = arguments[0]
    arrows, unresolved = include_graph(root)
    for line in unresolved:
        print(line, file=sys.stderr)
    try:
        floor = floors(arrows)
    except ValueError as circle:
        print(circle, file=sys.stderr)
        return 1
    drawn = drawing(arrows, floor)
    if len(arguments) == 1:
        print(drawn)
        return 1 if unresolved else 0
    kept = drawn_in(os.path.join(root, 'ARCHITECTURE.md'))
    if kept is None:
        print('ARCHITECTURE.md: no include-graph marks', file=sys.stderr)
        return 1
    if kept != drawn:
        print('ARCHITECTURE.md: the drawing is not the include graph; scripts/include-graph.py ROOT draws it:',
              file=sys.stderr)
        print(drawn, file=sys.stderr)
        return 1
    if unresolved:
        return 1
    print(f'ARCHITECTURE.md draws the include graph: {len(arrows)} rooms on {max(floor.values())} floors')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
