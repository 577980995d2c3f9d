#!/usr/bin/python3
"""The built program, end to end, as a keyboard and screen-reader user drives it.

Starts a private X display (Xvfb), its own D-Bus session and AT-SPI bus, and the program with
--drive E:= a two-track cue/bin image written here and a scratch TMPDIR. Then, with real X key
events only (xdotool): chooses e:, adds both tracks with Return, picks "Stéréo", "16 bits" and
"22050 Hz", presses Alt+E and Alt+C, checks the two WAV files on disk, reads the status line
through AT-SPI (and hears its change announced), and ends the program with Alt+R and Alt+Q
("&Evaluer" greys "&Quitter" until "&Restaurer").

Usage: keyboard_e2e.py CONWAV. Exits 77 (skipped) saying why when the display, the buses or the
tools cannot be had. Waits only on conditions, each with a deadline.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
SECTOR = 2352
TRACK_SECTORS = (75, 150)  # one and two seconds
TITLE = "Conversion de CDAudio en Wav"
DONE = "Conversion terminée. Résultat en C:\\Windows\\Temp\\ConWav"
# How long any one condition may take before the test gives up. A wait ends as soon as its
# condition holds, so a long deadline costs nothing on a quiet machine and keeps a machine
# loaded by parallel builds from failing the test.
PATIENCE = 90.0


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def fail(reason):
    print("FAIL: " + reason)
    sys.exit(1)


def wait_for(what, condition, seconds=PATIENCE, pump=None):
    """Polls until condition() is true; fails with `what` at the deadline."""
    deadline = time.monotonic() + seconds
    while True:
        if pump:
            pump()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(0.02)


class Session:
    def __init__(self, program):
        self.program = program
        self.processes = []
        self.scratch = tempfile.mkdtemp(prefix="conwav-e2e-")
        self.runtime = os.path.join(self.scratch, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.tmp = os.path.join(self.scratch, "tmp")
        os.mkdir(self.tmp)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.scratch,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # A private runtime folder: the accessibility bus puts its socket there, not in a
            # folder shared with every other session of this user.
            "XDG_RUNTIME_DIR": self.runtime,
        }
        # A sanitized build runs with the options its test preset gives (leak suppressions, a
        # stack on every report).
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def start(self, argv, env=None, group=False, **kw):
        """Starts a process of the session; with group, in a process group of its own, which
        ends whole with the session (a shell and the servers it starts)."""
        p = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                             start_new_session=group, **kw)
        p.group = group
        self.processes.append(p)
        return p

    def close(self):
        for p in reversed(self.processes):
            if p.group:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            if p.group:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        shutil.rmtree(self.scratch, ignore_errors=True)

    # The disc: two audio tracks of a known ramp, and the sheet that names them.
    def write_image(self):
        frames = sum(TRACK_SECTORS) * 588
        samples = bytearray()
        for f in range(frames):
            v = (f * 7) % 20000 - 10000
            samples += struct.pack("<hh", v, -v)
        with open(os.path.join(self.scratch, "Album.bin"), "wb") as out:
            out.write(samples)
        cue = os.path.join(self.scratch, "Album.cue")
        with open(cue, "w", encoding="utf-8") as out:
            out.write('FILE "Album.bin" BINARY\n'
                      "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n")
        return cue

    def start_display(self):
        for n in range(140, 240):
            if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
                break
        else:
            skip("no free X display number")
        xvfb = self.start(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                           "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + PATIENCE
        while not os.path.exists("/tmp/.X11-unix/X%d" % n):
            if xvfb.poll() is not None or time.monotonic() > deadline:
                skip("Xvfb did not start")
            time.sleep(0.02)
        self.env["DISPLAY"] = ":%d" % n

    def start_buses(self):
        bus = os.path.join(self.runtime, "bus")
        self.start(["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + PATIENCE
        while not os.path.exists(bus):
            if time.monotonic() > deadline:
                skip("the D-Bus session did not start")
            time.sleep(0.02)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        launcher = "/usr/libexec/at-spi-bus-launcher"
        self.start([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + PATIENCE
        while True:
            r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env,
                               capture_output=True, text=True)
            if r.returncode == 0 and "unix:" in r.stdout:
                break
            if time.monotonic() > deadline:
                skip("the accessibility bus did not start")
            time.sleep(0.05)


def main():
    if len(sys.argv) != 2 or not os.access(sys.argv[1], os.X_OK):
        fail("usage: keyboard_e2e.py CONWAV")
    for tool in ("Xvfb", "xdotool", "dbus-daemon", "dbus-send"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    if not os.access("/usr/libexec/at-spi-bus-launcher", os.X_OK):
        skip("at-spi2-core is not installed")

    s = Session(os.path.abspath(sys.argv[1]))
    try:
        run(s)
    finally:
        s.close()


def run(s):
    cue = s.write_image()
    s.start_display()
    s.start_buses()
    # pyatspi reads the bus addresses from the environment when it is imported.
    os.environ.update(s.env)
    try:
        import pyatspi
        from gi.repository import GLib
    except ImportError as e:
        skip("python3-pyatspi is not installed (%s)" % e)

    env = dict(s.env)
    env.update({
        "TMPDIR": s.tmp,
        "QT_QPA_PLATFORM": "xcb",
        # No screen reader announces itself here: the test is one.
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
    })
    log = open(os.path.join(s.scratch, "conwav.log"), "w")
    app = s.start([s.program, "--drive", "E:=" + cue], env=env, stdout=log, stderr=subprocess.STDOUT)

    context = GLib.MainContext.default()

    def pump():
        while context.iteration(False):
            pass
        if app.poll() is not None:
            log.flush()
            fail("the program ended early:\n" + open(log.name).read())

    def xdotool(*args):
        subprocess.run(["xdotool"] + list(args), env=s.env, check=True, capture_output=True)

    def window():
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                           env=s.env, capture_output=True, text=True)
        return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None

    def keys(*names):
        for name in names:
            xdotool("key", "--clearmodifiers", name)

    win = wait_for("the main window", window, pump=pump)
    # A dock groups the window with the desktop entry by its X11 class.
    entry = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                         "io.github.conwav.Conwav.desktop")
    wm_class = [line.split("=", 1)[1].strip() for line in open(entry, encoding="utf-8")
                if line.startswith("StartupWMClass=")]
    if not wm_class:
        fail("the desktop entry has no StartupWMClass")
    r = subprocess.run(["xdotool", "search", "--class", "^%s$" % wm_class[0]], env=s.env,
                       capture_output=True, text=True)
    if win not in r.stdout.split():
        fail("the window's class is not the desktop entry's StartupWMClass " + wm_class[0])
    # Without a window manager this is what a click on the window does.
    xdotool("windowfocus", "--sync", win)

    # The program on the accessibility bus, and its controls by their accessible names.
    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "conwav":
                return a
        return None

    conwav = wait_for("the program on the accessibility bus", application, pump=pump)

    def find(name, role=None):
        def matches(o):
            return o is not None and o.name == name and (role is None or o.getRole() == role)
        return pyatspi.findDescendant(conwav, matches)

    status = wait_for("the status line", lambda: find("Ligne d'état"), pump=pump)
    for name in ("Canaux", "Taille des échantillons", "Fréquence d'échantillonnage", "Lecteurs"):
        combo = wait_for("a combo box named " + name,
                         lambda n=name: find(n, pyatspi.ROLE_COMBO_BOX), pump=pump)
        del combo
    tracks = find("Pistes du disque")
    chosen = find("Pistes sélectionnées")
    if tracks is None or chosen is None:
        fail("the track lists have no names on the bus")

    heard = []

    def on_text(event):
        try:
            if event.source is not None and event.source.name == "Ligne d'état":
                heard.append(event.any_data)
        except Exception:  # an object gone meanwhile says nothing
            pass

    pyatspi.Registry.registerEventListener(on_text, "object:text-changed:insert")

    def text_of(obj):
        t = obj.queryText()
        return t.getText(0, t.characterCount)

    # Combo1 has the focus at start-up. Tab to the drive list, choose e: by its letter.
    keys("Tab", "Tab", "Tab", "e")
    wait_for("the disc's two tracks", lambda: tracks.childCount == 2, pump=pump)
    # Tab to the tracks: the first one is current; Return adds it, Down then Return the second.
    keys("Tab", "Return", "Down", "Return")
    wait_for("two tracks in the selection", lambda: chosen.childCount == 2, pump=pump)
    names = [chosen.getChildAtIndex(i).name for i in range(2)]
    if names != ["Piste01.cda", "Piste02.cda"]:
        fail("selection holds %r" % names)
    # Back to the quality boxes: one step down in each.
    keys("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "Down", "Tab", "Down", "Tab", "Down")

    def value_of(name):
        combo = find(name, pyatspi.ROLE_COMBO_BOX)
        return text_of(combo) if combo is not None else None

    wait_for("the quality Stéréo, 16 bits, 22050 Hz",
             lambda: [value_of(n) for n in ("Canaux", "Taille des échantillons",
                                            "Fréquence d'échantillonnage")]
             == ["Stéréo", "16 bits", "22050 Hz"], pump=pump)

    keys("alt+e")
    wait_for("the estimate", lambda: text_of(status).startswith(
        "Taille mémoire approximative des fichiers résultants: "), pump=pump)
    keys("alt+c")
    wait_for("the end of the conversion", lambda: text_of(status) == DONE, pump=pump)
    wait_for("the end of the conversion heard on the bus", lambda: DONE in heard, 10, pump=pump)

    progress = find("Progression", pyatspi.ROLE_PROGRESS_BAR)
    if progress is None or round(progress.queryValue().currentValue) != 100:
        fail("the progress bar is not named, or does not stand at 100 %")

    out = os.path.join(s.tmp, "ConWav")
    for number, sectors in zip((1, 2), TRACK_SECTORS):
        path = os.path.join(out, "Piste%02d.wav" % number)
        if not os.path.isfile(path):
            fail(path + " was not written")
        data = open(path, "rb").read()
        frames = sectors * 588 // 2  # 22050 Hz
        if len(data) != 44 + frames * 4 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            fail("%s: %d bytes, not a 16-bit stereo WAV of %d frames" % (path, len(data), frames))
        channels, rate = struct.unpack("<HI", data[22:28])
        bits = struct.unpack("<H", data[34:36])[0]
        if (channels, rate, bits) != (2, 22050, 16):
            fail("%s is %d channels, %d Hz, %d bits" % (path, channels, rate, bits))

    # "&Evaluer" greyed "&Quitter" until "&Restaurer": Alt+R, then Alt+Q.
    quitter = find("Quitter", pyatspi.ROLE_PUSH_BUTTON)
    if quitter is None or quitter.getState().contains(pyatspi.STATE_ENABLED):
        fail("Quitter should be greyed after Evaluer")
    keys("alt+r")
    wait_for("Quitter enabled by Restaurer",
             lambda: quitter.getState().contains(pyatspi.STATE_ENABLED), pump=pump)
    keys("alt+q")
    deadline = time.monotonic() + PATIENCE
    while app.poll() is None:
        if time.monotonic() > deadline:
            fail("Alt+Q did not end the program")
        time.sleep(0.02)
    if app.returncode != 0:
        fail("the program ended with status %d" % app.returncode)
    pyatspi.Registry.deregisterEventListener(on_text, "object:text-changed:insert")
    print("PASS: two tracks converted with the keyboard alone; status read through AT-SPI")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(1))
    main()
