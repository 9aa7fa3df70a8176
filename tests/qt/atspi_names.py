"""The dialog's named controls as a screen reader finds them over AT-SPI.

Waits for the application "Quillet", then checks that each drop-down and the
report box is named by its label, not by the value it holds, and that the
drive line and the notice line are named by their texts and described by
what they are, the notice as an alert. Exits 0 when all are, 1 with what was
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


def dialog_of_quillet():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "Quillet" and app.get_child_count() > 0:
            return app.get_child_at_index(0)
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


def main():
    deadline = time.monotonic() + 20
    found, lines = [], []
    while time.monotonic() < deadline:
        dialog = dialog_of_quillet()
        lines = []
        found = named_controls(dialog, [], lines) if dialog is not None else []
        if found == EXPECTED and lines_as_expected(lines):
            return 0
        time.sleep(0.5)
    print("expected", EXPECTED, EXPECTED_LINES, "found", found, lines)
    return 1


sys.exit(main())
