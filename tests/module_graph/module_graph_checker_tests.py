#!/usr/bin/env python3
"""Tests of scripts/check-module-graph on small fixture trees: each case plants
one include into a tree whose graph is otherwise kept, and names the line the
checker must print (or None when the tree must pass)."""
import os
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

GRAPH = """
low       src/low
low_ui    src/low/ui      low
mid       src/mid         low
high      src/high        mid low_ui
side      src/side        low
cycles    side
app       apps/app        high side
backend   src/low/ui/draw/ src/low/ui/Image.cpp
"""

BASE = {
    'src/low/Value.h': '#pragma once\n#include <string>\n',
    'src/low/ui/View.h': '#include "low/Value.h"\n',
    'src/low/ui/Image.cpp': '#include <cairo.h>\n#include "low/ui/draw/Pango.h"\n',
    'src/low/ui/draw/Pango.h': '#include <pango/pangocairo.h>\n',
    'src/mid/Rules.h': '#include "low/Value.h"\n',
    'src/high/Table.cpp': '#include "mid/Rules.h"\n#include "low/ui/View.h"\n#include "low/Value.h"\n',
    'src/side/Sdk.cpp': '#include "low/Value.h"\n',
    'apps/app/main.cpp': '#include "high/Table.h"\n#include "side/Sdk.h"\n#include "Local.h"\n',
}

CASES = [
    ('the tree as it stands', {}, None),
    ('upward include', {'src/low/Value.cpp': '#include "mid/Rules.h"\n'},
     'src/low/Value.cpp: low may not include "mid/Rules.h" (mid)'),
    ('sideways include', {'src/mid/Sdk.cpp': '#include "side/Sdk.h"\n'},
     'src/mid/Sdk.cpp: mid may not include "side/Sdk.h" (side)'),
    ('a module below does not see one beside it', {'src/low/ui/Rules.cpp': '  #  include "mid/Rules.h"\n'},
     'src/low/ui/Rules.cpp: low_ui may not include "mid/Rules.h" (mid)'),
    ('back end outside its files', {'src/low/ui/Path.cpp': '#include <cairo.h>\n'},
     'src/low/ui/Path.cpp: includes <cairo.h>, the drawing back end, outside its files'),
    ('SDL outside its files', {'src/high/Window.cpp': '#include <SDL.h>\n'},
     'src/high/Window.cpp: includes <SDL.h>, the drawing back end, outside its files'),
    ('back end through a header of ours', {'src/low/ui/Text.cpp': '#include "low/ui/draw/Pango.h"\n'},
     'src/low/ui/Text.cpp: includes "low/ui/draw/Pango.h", which brings in the drawing back end'),
    ('a file in no module', {'src/new/Thing.cpp': '#include "low/Value.h"\n'},
     'src/new/Thing.cpp: in no module'),
    # Classes of one module that include each other, through their sources.
    ('two classes in a cycle', {'src/mid/Store.h': '#pragma once\n', 'src/mid/Store.cpp': '#include "mid/Rules.h"\n',
                                'src/mid/Rules.cpp': '#include "mid/Store.h"\n'},
     'mid: classes include each other in a cycle: src/mid/Rules -> src/mid/Store -> src/mid/Rules'),
    ('a cycle of three, closed by a header',
     {'src/mid/A.cpp': '#include "mid/B.h"\n', 'src/mid/B.cpp': '#include "mid/C.h"\n',
      'src/mid/C.h': '#include "mid/A.h"\n', 'src/mid/A.h': '', 'src/mid/B.h': ''},
     'mid: classes include each other in a cycle: src/mid/A -> src/mid/B -> src/mid/C -> src/mid/A'),
    ('a category includes its class, and the class uses it only through an interface',
     {'src/mid/Game.h': '#include "mid/Hooks.h"\n', 'src/mid/Game+Store.cpp': '#include "mid/Game.h"\n',
      'src/mid/Hooks.h': '', 'src/mid/Game.cpp': '#include "mid/Game.h"\n#include "mid/Hooks.h"\n'},
     None),
    ('a category that its own class includes back',
     {'src/mid/Game.h': '', 'src/mid/Game+Store.h': '#include "mid/Game.h"\n',
      'src/mid/Game.cpp': '#include "mid/Game+Store.h"\n'},
     'mid: classes include each other in a cycle: src/mid/Game -> src/mid/Game+Store -> src/mid/Game'),
    ('a cycle across modules is an upward include, not a class cycle',
     {'src/low/Value.cpp': '#include "mid/Rules.h"\n', 'src/mid/Rules.cpp': '#include "low/Value.h"\n'},
     'src/low/Value.cpp: low may not include "mid/Rules.h" (mid)'),
    ('a module on the cycles line is not checked for them',
     {'src/side/A.h': '', 'src/side/B.h': '', 'src/side/A.cpp': '#include "side/B.h"\n',
      'src/side/B.cpp': '#include "side/A.h"\n'},
     None),
]


def run(case_files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**BASE, **case_files}.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), 'w') as f:
                f.write(text)
        graph = os.path.join(root, 'graph.txt')
        with open(graph, 'w') as f:
            f.write(GRAPH)
        return subprocess.run([sys.executable, CHECKER, graph, root], capture_output=True, text=True)


def main():
    failures = 0
    for name, files, expected in CASES:
        result = run(files)
        ok = (result.returncode == 0) if expected is None else (result.returncode == 1 and expected in result.stdout)
        if not ok:
            failures += 1
            print(f'FAIL {name}: exit {result.returncode}\n{result.stdout}{result.stderr}')
        else:
            print(f'ok   {name}')
    # A graph that names an unknown module, or has a cycle, is refused outright.
    for name, graph in [('unknown module', 'a src/a b\n'), ('cycle', 'a src/a b\nb src/b a\n'),
                        ('unknown module on the cycles line', 'a src/a\ncycles b\n')]:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, 'graph.txt')
            with open(path, 'w') as f:
                f.write(graph)
            result = subprocess.run([sys.executable, CHECKER, path, root], capture_output=True, text=True)
            if result.returncode == 0:
                failures += 1
                print(f'FAIL {name}: accepted')
            else:
                print(f'ok   {name}')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
