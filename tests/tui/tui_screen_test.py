#!/usr/bin/env python3
"""The terminal view (--tui) in a real terminal: tmux runs it on the demo
capture, keys are sent, the screen is read with capture-pane and the lines
that matter are compared. Each wait is for a line to appear, with a bound.

Usage: tui_screen_test.py ANALYSER DEMO_CAPTURE WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ANALYSER, DEMO, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
# Short paths for what the screen shows and for tmux's sockets: a build tree's
# path can be long enough to push the save line past 80 columns or a socket
# name past the 107 bytes a Unix socket takes.
SHORT = tempfile.mkdtemp(prefix="v5tui-")
WAIT_SECONDS = 20  # the bound of every wait; the demo shows in well under one

# The BCC process with reference 33, as a display filter on its key.
BCC_33 = "v5ua.l3_adress == 0 && v5ua.l3_low_adress == 33 && v5ua.l3_msg_type >= 0x20 && v5ua.l3_msg_type <= 0x2a"
BCC_ONLY = "v5ua.l3_msg_type >= 0x20 && v5ua.l3_msg_type <= 0x2a"
BROKEN = "v5ua.l3_msg_type == "

# PSTN path port 5: its arrows in order, "<" from the right-hand side
# (192.168.50.2:10001), ">" from the left-hand one (192.168.50.1:10001).
PORT_5_ARROWS = [
    ("<", "Establish"), (">", "Establish Ack"),
    ("<", "Signal"), (">", "Signal Ack"), ("<", "Signal"), (">", "Signal Ack"),
    (">", "Signal"), ("<", "Signal Ack"), (">", "Signal"), ("<", "Signal Ack"),
    ("<", "Signal"), (">", "Signal Ack"), (">", "Disconnect"), ("<", "Disconnect Complete"),
]


class Pane:
    """One tmux server of its own (its socket in SHORT), one window."""

    def __init__(self, name, command, width=80, height=24, env=None):
        self.socket = os.path.join(SHORT, name + ".tmux")
        self.width, self.height = width, height
        environment = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        environment.update(env or {})
        assignments = " ".join(f"{k}={v}" for k, v in environment.items())
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                  f"env -u NO_COLOR {assignments} {command}; echo TUI-EXIT=$?")
        self.tmux("set-option", "-g", "remain-on-exit", "on")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def lines(self):
        return self.tmux("capture-pane", "-p").split("\n")[: self.height]

    def wait_until(self, holds, what):
        """The screen once `holds(lines)` is true."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            lines = self.lines()
            if holds(lines):
                return lines
            if time.monotonic() > deadline:
                raise AssertionError(f"{what}: not seen within {WAIT_SECONDS} s; the screen:\n" +
                                     "\n".join(lines))
            time.sleep(0.02)

    def wait_for(self, pattern, what):
        """The screen once a line matches `pattern`."""
        return self.wait_until(lambda lines: any(re.search(pattern, l) for l in lines),
                               f"{what} ({pattern!r})")

    def escapes(self):
        """The screen with its attributes as escape sequences."""
        return self.tmux("capture-pane", "-p", "-e")

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def text(self, text):
        self.tmux("send-keys", "-l", text)

    def exit_status(self):
        """The view's exit status, as the shell or tmux reports it."""
        pattern = r"^TUI-EXIT=(\d+)$|Pane is dead \(status (\d+)"
        lines = self.wait_for(pattern, "the end of the view")
        m = next(re.search(pattern, l) for l in lines if re.search(pattern, l))
        return int(m.group(1) or m.group(2))

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def analyser_lines(*args):
    return subprocess.run([ANALYSER, *args], check=True, capture_output=True, text=True).stdout.splitlines()


def row(kind, key):
    return rf"^\s*\*?\s*{re.escape(kind)}\s+{re.escape(key)}\s"


def case_dialog_rows(p):
    expected = [("PSTN path", "#1 port 5 if 3/16", "released"),
                ("PSTN path", "#2 port 7 if 1/16", "established"),
                ("PSTN path", "#2 port 9 if 1/16", "establishing"),
                ("BCC", "#1 ref 33", "released"), ("BCC", "#2 ref 40", "rejected"),
                ("ISDN call", "#1 efa 16 cref 1", "released")]
    patterns = [row(kind, key) + r".*\s" + state + r"\s" for kind, key, state in expected]
    # The screen is painted a piece at a time: wait for the whole of it.
    p.wait_until(lambda lines: all(any(re.search(pat, l) for l in lines) for pat in patterns) and
                 re.match(r"^v5ua-decode  frames 106\s+messages 80\s+dialogs 13\s*$", lines[0]),
                 "the demo's PSTN paths, BCC processes and ISDN call, and the header's counts")


def arrows_of(lines, left):
    """(direction, name) of each arrow of a ladder screen."""
    arrows = []
    for l in lines[2:]:
        if not re.match(r"^.?\d+\.\d{6}\s", l):
            continue
        lanes = l[24:]
        name = " ".join(re.sub(r"[\u2500\u2502\u25b6\u25c0|<>-]{2,}|[\u2502|]", " ", lanes).split())
        arrows.append(("<" if left in lanes else ">", name))
    return arrows


def ladder_of_port_5(p, left):
    p.wait_for(row("PSTN path", "#1 port 5"), "the list")
    # In order of the first message: the seventh dialog.
    p.keys(*["Down"] * 6, "Enter")
    lines = p.wait_until(lambda lines: re.match(r"^Ladder: PSTN path port 5 if 3/16\s+\(14 messages\)", lines[0])
                         and arrows_of(lines, left) == PORT_5_ARROWS,
                         f"port 5's ladder, its arrows in order: {PORT_5_ARROWS}")
    assert re.search(r"192\.168\.50\.1:10001\s+192\.168\.50\.2:10001", lines[1]), lines[1]
    return lines


def case_ladder(p):
    lines = ladder_of_port_5(p, "\u25c0")
    assert any("\u2502" in l for l in lines), "no lane drawn with box-drawing lines"
    # Enter on an arrow: that message's tree and bytes, decoded again from the file.
    p.keys("Down", "Down", "Enter")
    detail = p.wait_for(r"^Frame 46: Signal", "the detail of frame 46")
    assert any(re.search(r"Frame Number: 46$", l.rstrip()) for l in detail), "\n".join(detail)
    p.keys("End")
    p.wait_for(r"^0060  ", "the last row of frame 46's bytes")


def case_ladder_ascii(p):
    lines = ladder_of_port_5(p, "<")
    assert not any(ord(c) > 127 for l in lines for c in l), "a non-ASCII character in a C locale"


def case_filter_narrows(p):
    p.wait_for(row("PSTN path", "#1 port 5"), "the list")
    p.keys("/")
    p.text(BCC_ONLY)
    def narrowed(lines):
        rows = [l for l in lines[2:-2] if l.strip()]
        return (re.search(r"dialogs 13 \(2 shown\)", lines[0]) and len(rows) == 2 and
                re.search(row("BCC", "#1 ref 33"), rows[0]) and re.search(row("BCC", "#2 ref 40"), rows[1]))
    lines = p.wait_until(narrowed, "the list narrowed to BCC ref 33 and ref 40")
    assert lines[-2].startswith("Filter: " + BCC_ONLY)


def case_starting_filter(p):
    # -Y gives the filter line its first text, applied from the start.
    p.wait_until(lambda lines: re.search(r"dialogs 13 \(2 shown\)", lines[0]) and
                 lines[-2].startswith("Filter: " + BCC_ONLY), "the list filtered by -Y")


def case_broken_filter(p):
    p.wait_for(row("PSTN path", "#1 port 5"), "the list")
    p.keys("F7")
    p.text(BROKEN)
    # The column the command line names for the same text.
    cli = subprocess.run([ANALYSER, "-Y", BROKEN, DEMO], capture_output=True, text=True)
    column = int(re.search(r"column (\d+)", cli.stderr).group(1))
    at = len("Filter: ") + column - 1
    p.wait_until(lambda lines: any(re.match(r"^ {%d}\^ expected a value" % at, l) for l in lines),
                 f"the caret at column {at} under the filter line")
    # Mending it narrows the list again.
    p.text("0x00")  # PSTN Establish: ports 5, 7 and 9
    p.wait_for(r"\(3 shown\)", "the mended filter")


def case_save(p):
    out = os.path.join(SHORT, "saved.pcapng")
    if os.path.exists(out):
        os.remove(out)
    p.wait_for(row("BCC", "#1 ref 33"), "the list")
    # Sorted by kind: PSTN paths (ports 7, 5, 9), then BCC ref 33.
    p.keys("1", "Down", "Down", "Down", "F2")
    p.wait_for(r"^Save the frames to: dialogs\.pcapng", "the save prompt")
    p.keys(*["BSpace"] * len("dialogs.pcapng"))
    p.text(out)
    p.keys("Enter")
    p.wait_for(r"saved 8 frames to " + re.escape(out), "the save")
    fields = ["-T", "fields", "-e", "frame.time_epoch", "-e", "frame.len", "-e", "col.info"]
    saved = analyser_lines(out, *fields)
    selected = analyser_lines(DEMO, "-Y", BCC_33, *fields)
    assert saved == selected and len(saved) == 8, f"saved:\n{saved}\nselected by -Y:\n{selected}"


def case_resize(p):
    p.tmux("resize-window", "-x", "100", "-y", "20")
    p.height = 20
    p.wait_for(row("PSTN path", "#1 port 5"), "the list")
    for width, height in [(120, 30), (80, 24)]:
        p.tmux("resize-window", "-x", str(width), "-y", str(height))
        p.height = height
        # Redrawn within the new size: the footer on the last line, the
        # column header as wide as the screen.
        def redrawn(lines):
            header = lines[1].rstrip() if len(lines) > 1 else ""
            return (len(lines) >= height and lines[height - 1].startswith("Enter ladder") and
                    header.endswith("E/W/N") and len(header) in (width - 1, width))
        p.wait_until(redrawn, f"the list redrawn at {width}x{height}")


def case_control_c(p):
    p.wait_for(row("PSTN path", "#1 port 5"), "the list")
    p.keys("/")
    p.text("v5ua")
    p.keys("C-c")  # leaves as q does, even while a filter is typed
    assert p.exit_status() == 0


def case_from_stdin(p):
    # The capture on standard input, keys from the terminal; frames shown
    # again from memory (standard input cannot be read twice).
    p.wait_for(r"^v5ua-decode  frames 106 ", "the list of the capture read from standard input")
    p.keys(*["Down"] * 6, "Enter")
    p.wait_for(r"^Ladder: PSTN path port 5 if 3/16", "port 5's ladder")
    p.keys("Down", "Down", "Enter")
    p.wait_for(r"Frame Number: 46$", "frame 46 decoded again from memory")
    p.keys("q")
    assert p.exit_status() == 0


# Foreground colours as tmux writes them: ESC [ 3N m, or 38;5 / 38;2 forms.
COLOUR = re.compile(r"\x1b\[(?:[0-9;]*;)?(3[0-7]|38;[25];[0-9;]+)m")


def case_colour(p):
    p.wait_for(row("PSTN path", "#2 port 7"), "the list")
    # Port 7 has a warning (a sequence error): its row is yellow (33).
    line = next(l for l in p.escapes().split("\n") if "#2 port 7" in l)
    assert re.search(r"\x1b\[(?:[0-9;]*;)?33m", line), repr(line)


def case_no_colour(p):
    p.wait_for(row("V5UA mgmt", "#1 association"), "the list")
    screen = p.escapes()
    assert not COLOUR.search(screen), "a colour with NO_COLOR set: " + repr(COLOUR.search(screen).group(0))
    assert "\x1b[7m" in screen or re.search(r"\x1b\[[0-9;]*7m", screen), "the selected row is not reversed"


def case_quit(p):
    p.wait_for(row("PSTN path", "#1 port 5"), "the list")
    p.keys("?")
    p.wait_for(r"^Keys", "the help")
    p.keys("q")
    assert p.exit_status() == 0


RUN = "{A} --tui {D}"
# name, environment overrides, the command ({A}: the analyser, {D}: the demo
# capture), what the case does and checks
CASES = [
    ("dialog_rows", {}, RUN, case_dialog_rows),
    ("ladder", {}, RUN, case_ladder),
    ("ladder_ascii", {"LANG": "C", "LC_ALL": "C"}, RUN, case_ladder_ascii),
    ("filter_narrows", {}, RUN, case_filter_narrows),
    ("starting_filter", {}, RUN + f" -Y '{BCC_ONLY}'", case_starting_filter),
    ("broken_filter", {}, RUN, case_broken_filter),
    ("save", {}, RUN, case_save),
    ("resize", {}, RUN, case_resize),
    ("colour", {}, RUN, case_colour),
    ("no_colour", {"NO_COLOR": "1"}, RUN, case_no_colour),
    ("quit", {}, RUN, case_quit),
    ("control_c", {}, RUN, case_control_c),
    ("from_stdin", {}, "cat {D} | {A} --tui -", case_from_stdin),
]


def main():
    os.makedirs(WORK, exist_ok=True)
    failed = []
    # Not a terminal: refused, exit 2, nothing drawn.
    r = subprocess.run([ANALYSER, "--tui", DEMO], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if r.returncode != 2 or "needs a terminal" not in r.stderr or r.stdout:
        failed.append("not_a_terminal")
        print(f"FAIL not_a_terminal: exit {r.returncode}, stderr {r.stderr!r}")
    for name, env, command, run in CASES:
        p = Pane(name, command.replace("{A}", ANALYSER).replace("{D}", DEMO), env=env)
        try:
            run(p)
            print(f"ok   {name}")
        except AssertionError as e:
            failed.append(name)
            print(f"FAIL {name}: {e}")
        finally:
            p.close()
    if failed:
        print("failed: " + ", ".join(failed), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    if not shutil.which("tmux"):
        print("tmux is not installed", file=sys.stderr)
        sys.exit(1)
    try:
        status = main()
    finally:
        shutil.rmtree(SHORT, ignore_errors=True)
    sys.exit(status)
