#!/usr/bin/python3
"""The built program heard through Orca, the screen reader Debian desktops ship.

Starts a private X display, D-Bus session and accessibility bus (as keyboard_e2e.py does), then
Orca with its debug output on a terminal of ours: Orca writes every line it speaks there
("SPEECH OUTPUT: '…'"), a line at a time. Then starts the program on its demo disc and drives it
with real X key events only: Tab to the drive list, choose the demo disc, Tab to the tracks,
Return adds the first, Alt+E estimates, Alt+C converts, Alt+E (now "&Ecouter") listens, Alt+R,
Alt+Q. After each step it waits until Orca has said what a listener must hear: the control's name
and value on focus, the selection's change, the estimate, the end of the conversion, the
listening.

Usage: orca_e2e.py CONWAV. Exits 77 (skipped) saying why when Orca, the display or the buses
cannot be had. Waits only on spoken lines and other conditions, each with a deadline.
"""

import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keyboard_e2e as e2e  # noqa: E402

TITLE = e2e.TITLE
DONE = "Conversion terminée. Résultat en C:\\Windows\\Temp\\ConWav"
ORCA = shutil.which("orca")
# Orca refuses to start while any other Orca of the same user runs, on whatever display or bus:
# a test run beside another (or beside the user's own screen reader) would fail. This one speaks
# on a private session only, so it is started with that check left out and nothing else changed.
LAUNCH = """
import sys
path = sys.argv[1]
sys.argv = [path] + sys.argv[2:]
script = {"__name__": "orca_launcher", "__file__": path}
exec(compile(open(path, encoding="utf-8").read(), path, "exec"), script)
script["otherOrcas"] = lambda: []
sys.exit(script["main"]())
"""


class Speech:
    """What Orca has said, read from its debug output as it comes."""

    def __init__(self, fd):
        self.lines = []
        self.cond = threading.Condition()
        self.fd = fd
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        rest = b""
        # CONWAV_ORCA_LOG=FILE keeps all of Orca's debug output, to see why it said nothing.
        keep = open(os.environ["CONWAV_ORCA_LOG"], "wb") if os.environ.get("CONWAV_ORCA_LOG") else None
        pattern = re.compile(r"SPEECH OUTPUT: '(.*)' ?\{'established")
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            if keep:
                keep.write(data)
                keep.flush()
            rest += data
            *lines, rest = rest.split(b"\n")
            for raw in lines:
                m = pattern.search(raw.decode("utf-8", "replace"))
                if m:
                    with self.cond:
                        self.lines.append(m.group(1))
                        self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.lines)

    def wait(self, what, predicate, since=0, seconds=20.0):
        """Waits for a line said after `since` that satisfies predicate; returns its index."""
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                for i in range(since, len(self.lines)):
                    if predicate(self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0:
                    e2e.fail("Orca did not say %s; it said:\n  %s"
                             % (what, "\n  ".join(self.lines[since:]) or "(nothing)"))
                self.cond.wait(left)

    def heard(self, *texts, since=0, seconds=20.0):
        """Waits for the texts said in this order; returns the index of the last."""
        at = since
        for text in texts:
            at = self.wait("« %s »" % text, lambda line, t=text: t in line, at, seconds)
        return at


def main():
    if len(sys.argv) != 2 or not os.access(sys.argv[1], os.X_OK):
        e2e.fail("usage: orca_e2e.py CONWAV")
    if not ORCA:
        e2e.skip("Orca is not installed")
    for tool in ("Xvfb", "xdotool", "dbus-daemon", "dbus-send"):
        if not shutil.which(tool):
            e2e.skip(tool + " is not installed")
    if not os.access("/usr/libexec/at-spi-bus-launcher", os.X_OK):
        e2e.skip("at-spi2-core is not installed")
    s = e2e.Session(os.path.abspath(sys.argv[1]))
    try:
        run(s)
    finally:
        s.close()


def run(s):
    s.start_display()
    s.start_buses()

    # Orca writes its debug output a line at a time to a terminal, in blocks to anything else.
    master, slave = pty.openpty()
    prefs = os.path.join(s.scratch, "orca")
    os.mkdir(prefs)
    # Orca's own interpreter, the one its shebang names, which has its modules.
    with open(ORCA, encoding="utf-8") as script:
        first = script.readline()
    python = first[2:].strip().split()[0] if first.startswith("#!") else sys.executable
    orca = s.start([python, "-c", LAUNCH, ORCA, "--user-prefs", prefs,
                    "--debug-file", "/dev/stdout"],
                   stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    speech = Speech(master)
    try:
        speech.heard("Screen reader on", seconds=30)
    except SystemExit:
        if orca.poll() is not None:
            e2e.skip("Orca did not start (status %d)" % orca.returncode)
        raise

    env = dict(s.env)
    env.update({"TMPDIR": s.tmp, "QT_QPA_PLATFORM": "xcb"})
    log = open(os.path.join(s.scratch, "conwav.log"), "w")
    # Without an optical drive, a start with no argument (as from the desktop's menu) opens the
    # demo disc by itself; with one, it is asked for.
    optical = any(name.startswith("sr") for name in os.listdir("/dev"))
    app = s.start([s.program] + (["--demo"] if optical else []), env=env, stdout=log,
                  stderr=subprocess.STDOUT)

    def xdotool(*args):
        return subprocess.run(["xdotool"] + list(args), env=s.env, capture_output=True, text=True)

    def window():
        if app.poll() is not None:
            log.flush()
            e2e.fail("the program ended early:\n" + open(log.name).read())
        r = xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE)
        return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None

    win = e2e.wait_for("the main window", window)
    # Without a window manager this is what a click on the window does.
    xdotool("windowfocus", "--sync", win)

    def keys(*names):
        for name in names:
            if xdotool("key", "--clearmodifiers", name).returncode != 0:
                e2e.fail("xdotool could not press " + name)

    # The window and its first control, a quality box, by name and value.
    at = speech.heard(TITLE, "Canaux", "Mono")

    # Tab to the drive list: its name and the demo disc, chosen at start-up.
    at = speech.mark()
    keys("Tab", "Tab", "Tab")
    at = speech.heard("Lecteurs", "Disque de démonstration", since=at)
    # Choose it again by its letter, then Tab to the tracks: the first track on focus.
    keys("e")
    at = speech.mark()
    keys("Tab")
    at = speech.heard("Pistes du disque", "Piste01.cda", since=at)
    at = speech.mark()
    keys("Return")
    at = speech.heard("Piste01.cda ajoutée à la sélection", since=at)

    at = speech.mark()
    keys("alt+e")
    at = speech.heard("Taille mémoire approximative des fichiers résultants: ", since=at)

    at = speech.mark()
    keys("alt+c")
    # The bar's value, then the end of the conversion. Orca numbers progress bars when it hears
    # from more than one ("Progress bar 2"): there is one.
    start = at
    at = speech.heard("100 percent", DONE, since=at, seconds=60)
    with speech.cond:
        numbered = [line for line in speech.lines[start:] if "Progress bar 2" in line]
    if numbered:
        e2e.fail("Orca heard a second progress bar: %r" % numbered)

    # "&Ecouter", now enabled, shares its access key with "&Evaluer": the first Alt+E goes to
    # whichever comes next, so the test presses until the listening is heard.
    at = speech.mark()
    keys("alt+e")
    listening = "Audition du fichier: C:\\Windows\\Temp\\ConWav\\Piste01.wav"
    at = speech.heard(listening, since=at)

    # "&Restaurer", then "&Quitter" ends the program.
    keys("alt+r")
    deadline = time.monotonic() + 15
    while app.poll() is None:
        keys("alt+q")
        if time.monotonic() > deadline:
            e2e.fail("Alt+R then Alt+Q did not end the program")
        time.sleep(0.2)
    if app.returncode != 0:
        e2e.fail("the program ended with status %d" % app.returncode)
    print("PASS: Orca said every result of the flow, in French")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(1))
    main()
