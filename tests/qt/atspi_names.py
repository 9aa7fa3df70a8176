"""The dialog's named controls as a screen reader finds them over AT-SPI.

Waits for the application "Quillet", then checks that each drop-down and the
report box is named by its label, not by the value it holds, and that the
drive line and the notice line are named by their texts and described by
what they are, the notice as an alert. Then presses
整理 and, in the question, the details button: the plan that opens is a
text named 計画 that the keyboard reaches, and the question's texts are
selectable with the keyboard. Cancels the question. Exits 0 when all is so, 1 with what was
found otherwise.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

EXPECTED = [("combo box", "デバイス選択"), ("combo box", "OEMマージン"), ("text", "ステータス")]
# Described lines: role, description, a part of the name (the text shown).
EXPECTED_LINES = [("alert", "お知らせ", "MiB"), ("label", "表示中のドライブ", "disk.img")]
QUESTION = "問い合わせ"
PLAN = "計画"


def quillet():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "Quillet" and app.get_child_count() > 0:
            return app
    return None


def dialog_of_quillet():
    app = quillet()
    return app.get_child_at_index(0) if app is not None else None


def window_named(name):
    app = quillet()
    for i in range(app.get_child_count() if app is not None else 0):
        window = app.get_child_at_index(i)
        if window is not None and window.get_name() == name:
            return window
    return None


def named_controls(node, found, lines):
    role = node.get_role_name()
    if role in ("combo box", "text") and node.get_parent().get_role_name() == "dialog":
        found.append((role, node.get_name()))
    if role in ("alert", "label") and node.get_description():
        lines.append((role, node.get_description(), node.get_name()))
    for i in range(node.get_child_count()):
        named_controls(node.get_child_at_index(i), found, lines)
    return found


def lines_as_expected(lines):
    return len(lines) == len(EXPECTED_LINES) and all(
        any(role == r and description == d and part in name for r, d, name in lines)
        for role, description, part in EXPECTED_LINES)


def nodes(node, role):
    found = [node] if node.get_role_name() == role else []
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            found += nodes(child, role)
    return found


def button(window, prefix):
    """The button whose name starts with `prefix`, once it can be pressed."""
    for b in nodes(window, "push button"):
        states = b.get_state_set()
        if (b.get_name().startswith(prefix) and states.contains(Atspi.StateType.SENSITIVE)
                and states.contains(Atspi.StateType.SHOWING)):
            return b
    return None


def press(b):
    b.do_action(0)


def wait_for(what, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = what()
        if found:
            return found
        time.sleep(0.5)
    return None


def names_by_labels():
    found, lines = [], []

    def same():
        nonlocal found, lines
        dialog = dialog_of_quillet()
        lines = []
        found = named_controls(dialog, [], lines) if dialog is not None else []
        return found == EXPECTED and lines_as_expected(lines)

    if wait_for(same):
        return True
    print("expected", EXPECTED, EXPECTED_LINES, "found", found, lines)
    return False


def plan_reached_and_named():
    tidy = wait_for(lambda: button(dialog_of_quillet(), "整理"))
    if tidy is None:
        print("整理 is not offered")
        return False
    press(tidy)
    question = wait_for(lambda: window_named(QUESTION))
    if question is None:
        print("no question after 整理")
        return False
    ok = True
    # A label the keyboard selects in takes the focus.
    for label in nodes(question, "label"):
        if label.get_name() and not label.get_state_set().contains(Atspi.StateType.FOCUSABLE):
            print("text not selectable with the keyboard:", label.get_name())
            ok = False
    details = wait_for(lambda: button(question, "詳細"))
    if details is None:
        print("the question has no details button")
        return False
    press(details)

    def plan():
        texts = [t for t in nodes(question, "text") if t.get_state_set().contains(Atspi.StateType.SHOWING)]
        return texts[0] if texts else None

    found = wait_for(plan)
    if found is None:
        print("no plan shown after the details button")
        return False
    if found.get_name() != PLAN:
        print("plan named", repr(found.get_name()), "expected", PLAN)
        ok = False
    if not found.get_state_set().contains(Atspi.StateType.FOCUSABLE):
        print("the plan takes no focus")
        ok = False
    cancel = button(question, "キャンセル")
    if cancel is not None:
        press(cancel)
    return ok


def main():
    if not names_by_labels():
        return 1
    return 0 if plan_reached_and_named() else 1


sys.exit(main())
