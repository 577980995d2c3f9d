#!/usr/bin/python3
"""The built program heard through Orca, the screen reader Debian desktops ship.

Starts a private X display, D-Bus session and accessibility bus (as keyboard_e2e.py does), then
Orca with its debug output on a terminal of ours: Orca writes every line it speaks there
("SPEECH OUTPUT: '…'"), a line at a time. Then starts the program on its demo disc and drives it
with real X key events only: Tab to the drive list, choose the demo disc, Tab to the tracks,
Return adds the first, Alt+E estimates, Alt+C converts, Alt+E (now "&Ecouter") listens, Alt+R,
Alt+Q. After each step it waits until Orca has said what a listener must hear: the control's name
and value on focus (a track's title and length as its description), the selection's change, the
estimate, the end of the conversion, the listening. With a private PipeWire server beside them
(when it can be had) the listening plays: Orca hears the bar move, never "Impossible de jouer".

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
PATIENCE = e2e.PATIENCE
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

    def wait(self, what, predicate, since=0, seconds=PATIENCE):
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

    def heard(self, *texts, since=0, seconds=PATIENCE):
        """Waits for the texts said in this order; returns the index of the last."""
        at = since
        for text in texts:
            at = self.wait("« %s »" % text, lambda line, t=text: t in line, at, seconds)
        return at


def screen_reader_suppressions(s, options):
    """The leak options of a sanitized build with the suppressions of screenreader.supp added to
    those the options name: Qt's leaks while a screen reader listens to the keys."""
    parts = [p for p in options.split(":") if p]
    given = [p.split("=", 1)[1] for p in parts if p.startswith("suppressions=")]
    text = ""
    for path in given:
        with open(path, encoding="utf-8") as f:
            text += f.read() + "\n"
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "screenreader.supp"),
              encoding="utf-8") as f:
        text += f.read()
    merged = os.path.join(s.scratch, "lsan.supp")
    with open(merged, "w", encoding="utf-8") as f:
        f.write(text)
    return ":".join([p for p in parts if not p.startswith("suppressions=")]
                    + ["suppressions=" + merged])


def start_sound(s):
    """A private PipeWire server with its PulseAudio interface and session manager, on the
    session's own runtime folder and bus. Returns the environment that reaches it, or None and
    the reason it cannot be had."""
    for tool in ("pipewire", "wireplumber", "pipewire-pulse", "pactl"):
        if not shutil.which(tool):
            return None, tool + " is not installed"
    env = dict(s.env)
    env.pop("PIPEWIRE_REMOTE", None)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    server = s.start(["pipewire"], env=env, group=True, **quiet)
    deadline = time.monotonic() + PATIENCE
    while not os.path.exists(os.path.join(s.runtime, "pipewire-0")):
        if server.poll() is not None or time.monotonic() > deadline:
            return None, "PipeWire did not start"
        time.sleep(0.02)
    s.start(["wireplumber"], env=env, group=True, **quiet)
    s.start(["pipewire-pulse"], env=env, group=True, **quiet)
    env["PULSE_SERVER"] = "unix:" + os.path.join(s.runtime, "pulse", "native")

    def pactl(*args):
        r = subprocess.run(["pactl"] + list(args), env=env, capture_output=True, text=True,
                           timeout=PATIENCE)
        return r.stdout.strip() if r.returncode == 0 else ""

    # Ready once the session manager has chosen a default sink that the server lists.
    while True:
        chosen = pactl("get-default-sink")
        if chosen and chosen in pactl("list", "short", "sinks"):
            return env, None
        if time.monotonic() > deadline:
            return None, "the sound server offered no sink"
        time.sleep(0.05)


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
        speech.heard("Screen reader on")
    except SystemExit:
        if orca.poll() is not None:
            e2e.skip("Orca did not start (status %d)" % orca.returncode)
        raise

    sound, no_sound = start_sound(s)
    env = dict(sound or s.env)
    env.update({"TMPDIR": s.tmp, "QT_QPA_PLATFORM": "xcb"})
    if "LSAN_OPTIONS" in env:
        env["LSAN_OPTIONS"] = screen_reader_suppressions(s, env["LSAN_OPTIONS"])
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
    # Choose it again by its letter, then Tab to the tracks: the first track on focus, its title
    # and length as its description.
    keys("e")
    at = speech.mark()
    keys("Tab")
    at = speech.heard("Pistes du disque", "Piste01.cda", "Accords, 24 s", since=at)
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
    at = speech.heard("100 percent", DONE, since=at)
    with speech.cond:
        numbered = [line for line in speech.lines[start:] if "Progress bar 2" in line]
    if numbered:
        e2e.fail("Orca heard a second progress bar: %r" % numbered)

    # "&Ecouter", now enabled, shares its access key with "&Evaluer", which the conversion
    # greyed: Alt+E listens.
    at = speech.mark()
    keys("alt+e")
    listening = "Audition du fichier: C:\\Windows\\Temp\\ConWav\\Piste01.wav"
    at = speech.heard(listening, since=at)
    if sound:
        # Playing, the bar moves with the sound: Orca tells its value (every ten seconds, or at
        # 100), and a sound that cannot be played says so at once.
        moved = re.compile(r"^([0-9]+) percent")

        def outcome(line):
            m = moved.match(line)
            return "Impossible de jouer" in line or (m is not None and int(m.group(1)) > 0)

        at = speech.wait("the bar move while the sound plays", outcome, since=at)
        with speech.cond:
            if "Impossible de jouer" in speech.lines[at]:
                e2e.fail("the listening did not play: Orca said %r" % speech.lines[at])
    else:
        print("NOTE: %s; the listening is heard, its sound not checked" % no_sound)

    # "&Restaurer", then "&Quitter" ends the program.
    keys("alt+r")
    deadline = time.monotonic() + PATIENCE
    while app.poll() is None:
        keys("alt+q")
        if time.monotonic() > deadline:
            e2e.fail("Alt+R then Alt+Q did not end the program")
        time.sleep(0.2)
    if app.returncode != 0:
        log.flush()
        e2e.fail("the program ended with status %d:\n%s"
                 % (app.returncode, open(log.name, errors="replace").read()[-6000:]))
    print("PASS: Orca said every result of the flow, in French")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(1))
    main()
