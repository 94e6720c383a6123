#!/usr/bin/env python3
"""scripts/check-includes.py on small source trees written for each case, so
that the check over the real tree cannot pass by finding nothing to look at.

    check_includes_test.py --script path/to/check-includes.py
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# Every tree gets a main/ folder, which marks a source tree.
BASE = {"main/main.cpp": '#include "main/launch.h"\n'}

# name, files (path -> text), extra arguments, exit code, lines the output
# must hold, texts it must not hold.
CASES = [
    ("UpwardIncludeFails",
     {"pkg/edge/comproc.h": '#pragma once\n#include "webview/browser.h"\n'},
     [], 1,
     ['pkg/edge/comproc.h:2: #include "webview/browser.h"   (pkg/edge must not include webview)'], []),
    # The host's record sits above the components it attaches, its bindings
    # below them, although both are in pkg/edge.
    ("HostAttachesComponentsThatUseTheBindings",
     {"pkg/edge/chromium.h": '#include "features/offlinepage.h"\n#include "pkg/edge/comproc.h"\n',
      "pkg/edge/events.cpp": '#include "pkg/edge/chromium.h"\n#include "features/viewevents.h"\n',
      "features/offlinepage.h": '#include "pkg/edge/component.h"\n#include "rules/offlinerule.h"\n',
      "features/viewevents.cpp": '#include "features/viewevents.h"\n#include "features/newwindow.h"\n',
      "webview/webview.cpp": '#include "pkg/edge/chromium.h"\n#include "features/processfailure.h"\n'},
     [], 0, [], ["must not include", "only through"]),
    ("ComponentsNeverIncludeTheHost",
     {"features/popuphost.h": '#include "pkg/edge/chromium.h"\n',
      "features/a.cpp": '#include "pkg/edge/events.cpp"\n#include "webview/popup.h"\n'},
     [], 1,
     ['features/popuphost.h:1: #include "pkg/edge/chromium.h"   (features must not include host)',
      'features/a.cpp:1: #include "pkg/edge/events.cpp"   (features must not include host)',
      'features/a.cpp:2: #include "webview/popup.h"   (features must not include webview)'], []),
    ("BindingsNeverIncludeComponentsOrTheHost",
     {"pkg/edge/comhandler.h": '#include "features/permissions.h"\n#include "pkg/edge/chromium.h"\n'},
     [], 1,
     ['pkg/edge/comhandler.h:1: #include "features/permissions.h"   (pkg/edge must not include features)',
      'pkg/edge/comhandler.h:2: #include "pkg/edge/chromium.h"   (pkg/edge must not include host)'], []),
    ("ComponentUsesAnotherOnlyThroughItsHeader",
     {"features/viewevents.cpp": '#include "features/newwindow.h"\n#include "features/newwindow.cpp"\n'},
     [], 1,
     ['features/viewevents.cpp:2: #include "features/newwindow.cpp"   (a component uses another only through its header)'],
     ["viewevents.cpp:1"]),
    ("RulesArePortable",
     {"rules/a.cpp": '#include <windows.h>\n#include <cstdint>\n#include "internal/w32/w32.h"\n'
                     '#include "internal/log/format.h"\n#include "rules/b.h"\n',
      "rules/b.h": '#include <objbase.h>\n#include "features/offlinepage.h"\n#include "pkg/edge/comproc.h"\n'
                   '#include "webviewloader/peimage.h"\n'},
     [], 1,
     ['rules/a.cpp:1: #include <windows.h>   (a rule includes no platform header)',
      'rules/a.cpp:3: #include "internal/w32/w32.h"   (a rule includes nothing of internal/w32)',
      'rules/b.h:1: #include <objbase.h>   (a rule includes no platform header)',
      'rules/b.h:2: #include "features/offlinepage.h"   (rules must not include features)',
      'rules/b.h:3: #include "pkg/edge/comproc.h"   (rules must not include pkg/edge)',
      'rules/b.h:4: #include "webviewloader/peimage.h"   (rules must not include webviewloader)'],
     ["rules/a.cpp:2", "rules/a.cpp:4", "rules/a.cpp:5"]),
    ("EveryLayerMayUseTheRules",
     {"main/launch.cpp": '#include "rules/startretry.h"\n', "webview/popupplace.h": '#include "rules/newwindowrule.h"\n',
      "pkg/edge/ICoreWebView2ProcessFailedEventArgs.h": '#include "rules/processfailurerule.h"\n',
      "features/newwindow.h": '#include "rules/newwindowrule.h"\n'},
     [], 0, [], ["must not include"]),
    ("DownwardAndOwnFolderPass",
     {"main/launch.cpp": '#include "main/launch.h"\n#include "webview/webview.h"\n#include "pkg/edge/x.h"\n'
                         '#include "webviewloader/module.h"\n#include "internal/log/log.h"\n',
      "webview/webview.h": '#include "webview/bindings.h"\n#include "pkg/edge/browser.h"\n',
      "pkg/edge/x.h": '#include "webviewloader/module.h"\n#include "internal/w32/w32.h"\n',
      "webviewloader/module.h": '#include "internal/errors/errors.h"\n',
      "internal/log/log.h": '#include "internal/errors/errors.h"\n'},
     [], 0, [], ["must not include"]),
    ("EveryUpwardLineIsNamed",
     {"webview/popup.cpp": '#include "webview/popup.h"\n#include "main/launchtext.h"\n',
      "webviewloader/loaderfolder.cpp": '#include "main/paths.h"\n\n#include "webview/frame.h"\n',
      "internal/w32/w32.cpp": '#include "pkg/edge/comproc.h"\n'},
     [], 1,
     ['webview/popup.cpp:2: #include "main/launchtext.h"   (webview must not include main)',
      'webviewloader/loaderfolder.cpp:1: #include "main/paths.h"   (webviewloader must not include main)',
      'webviewloader/loaderfolder.cpp:3: #include "webview/frame.h"   (webviewloader must not include webview)',
      'internal/w32/w32.cpp:1: #include "pkg/edge/comproc.h"   (internal must not include pkg/edge)'],
     ["webview/popup.cpp:1"]),
    # "webviewloader/" starts with the letters of "webview", but is the lower folder.
    ("WebviewloaderIsItsOwnFolder",
     {"internal/product/product.cpp": '#include "webviewloader/messages.h"\n',
      "webviewloader/module.cpp": '#include "webviewloader/module.h"\n'},
     [], 1,
     ['internal/product/product.cpp:1: #include "webviewloader/messages.h"   (internal must not include webviewloader)'],
     ["webviewloader/module.cpp"]),
    ("SpacedDirectiveIsSeen",
     {"pkg/edge/a.cpp": '  #  include   "main/launchtext.h"\n'},
     [], 1, ['pkg/edge/a.cpp:1: #  include   "main/launchtext.h"'], []),
    ("SystemAndGeneratedHeadersAreIgnored",
     {"internal/a.cpp": '#include <windows.h>\n#include "loomstead-version.h"\n#include "launch.h"\n',
      "pkg/edge/b.cpp": '// see main/launch.cpp\n#include <main/launch.h>\n'},
     [], 0, [], ["must not include"]),
    ("AnyProductFileKind",
     {"pkg/edge/a.rc": '#include "webview/x.h"\n', "pkg/edge/b.txt": '#include "webview/y.h"\n'},
     [], 1, ['pkg/edge/a.rc:1:'], ["pkg/edge/b.txt"]),
    ("AllowedIncludeOnlyThatOne",
     {"pkg/edge/chromium.cpp": '#include "webview/bridgetext.h"\n#include "main/launchtext.h"\n'},
     ["--allow", "pkg/edge/chromium.cpp:webview/bridgetext.h"], 1,
     ['pkg/edge/chromium.cpp:2: #include "main/launchtext.h"'], ["bridgetext"]),
    ("AllowedIncludeAlonePasses",
     {"pkg/edge/chromium.cpp": '#include "webview/bridgetext.h"\n'},
     ["--allow", "pkg/edge/chromium.cpp:webview/bridgetext.h"], 0, [], ["must not include"]),
    ("AllowNamesAFileNotAHeaderAnywhere",
     {"pkg/edge/events.cpp": '#include "webview/bridgetext.h"\n'},
     ["--allow", "pkg/edge/chromium.cpp:webview/bridgetext.h"], 1,
     ['pkg/edge/events.cpp:1: #include "webview/bridgetext.h"'], []),
    ("GraphCountsEdges",
     {"pkg/edge/a.cpp": '#include "webview/x.h"\n#include "webview/y.h"\n#include "internal/z.h"\n',
      "webview/x.h": '#include "webview/y.h"\n'},
     ["--graph"], 0,
     ["main -> main 1", "webview -> webview 1", "pkg/edge -> webview 2 UPWARD", "pkg/edge -> internal 1"],
     ["-> pkg/edge"]),
    ("GraphNamesTheHostAndTheKinds",
     {"pkg/edge/chromium.cpp": '#include "features/a.h"\n#include "pkg/edge/comproc.h"\n#include <windows.h>\n',
      "features/a.h": '#include "rules/b.h"\n#include "pkg/edge/chromium.h"\n'},
     ["--graph"], 0,
     ["host -> features 1", "host -> pkg/edge 1", "features -> rules 1", "features -> host 1 UPWARD"],
     ["windows.h"]),
]


def words(text):
    """The text with each run of blanks made one space: columns may move."""
    return " ".join(text.split())


def run(root, args):
    return subprocess.run([sys.executable, SCRIPT, *args, root], capture_output=True, text=True, check=False)


def write_tree(root, files):
    for rel, text in {**BASE, **files}.items():
        path = os.path.join(root, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        for name, files, args, code, want, unwanted in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, files)
                got = run(root, args)
                self.assertEqual(got.returncode, code, f"{name}: {got.stdout}{got.stderr}")
                lines = got.stdout.splitlines()
                for line in want:
                    self.assertTrue(any(words(l).startswith(words(line)) for l in lines), f"{name}: no line {line!r} in:\n{got.stdout}")
                for text in unwanted:
                    self.assertNotIn(text, got.stdout, name)
                if code == 1:
                    # One line per offending include, nothing else on stdout.
                    self.assertEqual(len(lines), len(want), f"{name}:\n{got.stdout}")

    def test_not_a_source_tree(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "webview"))
            got = run(root, [])
            self.assertEqual(got.returncode, 2)
            self.assertIn("no main/ folder", got.stderr)

    def test_malformed_allow_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {})
            got = run(root, ["--allow", "pkg/edge/chromium.cpp"])
            self.assertEqual(got.returncode, 2)
            self.assertIn("FILE:HEADER", got.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    known, rest = parser.parse_known_args()
    SCRIPT = os.path.abspath(known.script)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
