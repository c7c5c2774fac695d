#!/usr/bin/python3
"""Reads a running program's window through its accessibility tree.

  window_texts.py PID texts TITLE   the names and texts of the window TITLE
                                    (waits up to 10 s for it), one a line
  window_texts.py PID focus         the role and name of the element with
                                    the keyboard focus, as "ROLE: NAME"
"""
import sys
import time

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def children(element):
    for i in range(element.childCount):
        child = element.getChildAtIndex(i)
        if child is not None:
            yield child


def texts(element, out):
    try:
        name = element.name
    except Exception:
        return
    if name:
        out.append(name)
    try:
        shown = element.queryText().getText(0, -1)
        if shown and shown != name:
            out.append(shown)
    except Exception:
        pass
    for child in children(element):
        texts(child, out)


def focused(element, found):
    try:
        if element.getState().contains(pyatspi.STATE_FOCUSED):
            found.append(element)
    except Exception:
        return
    for child in children(element):
        focused(child, found)


def window(pid, title):
    for _ in range(100):
        app = application(pid)
        for candidate in children(app) if app is not None else ():
            if candidate.name == title:
                return candidate
        time.sleep(0.1)
    return None


def main():
    pid, what = int(sys.argv[1]), sys.argv[2]
    if what == "texts":
        found = window(pid, sys.argv[3])
        if found is None:
            print(f"no window {sys.argv[3]!r}", file=sys.stderr)
            return 1
        out = []
        texts(found, out)
        print("\n".join(out))
        return 0
    app = application(pid)
    found = []
    if app is not None:
        focused(app, found)
    # The current tab of a tab bar and the current cell of a list or tree
    # keep their focused state after the focus has left them; any other
    # element is the one that has it.
    others = [element for element in found if element.getRoleName() not in ("page tab", "table cell")]
    for element in (others or found)[-1:]:
        print(f"{element.getRoleName()}: {element.name}")
    return 0


sys.exit(main())
