#!/usr/bin/env python3
"""scripts/run as a user runs it, in a session of its own like a terminal's
job, against copies of this build's Orvel_Kastra and kastra-emulator in a
folder of the test's own (KASTRA_RUN_BUILT), on Qt's offscreen platform, with
a runtime folder, home and temporary folder of its own so that nothing of the
user's is touched.

usage: run_test.py ORVEL_KASTRA KASTRA_EMULATOR
"""

import contextlib
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "run"
EXAMPLES = sorted(p.name for p in (ROOT / "examples" / "receipts").iterdir())
# Generous: the examples are printed at the emulated printer's pace, on a
# machine that may be busy with other tests.
PATIENCE_S = 240
# What a killed script leaves is ended by the kernel's signal, at once; a
# program still running after this was left behind.
ORPHAN_PATIENCE_S = 30
# A run ends within seconds of its signal, whatever its shell does and
# whatever step it is at; one still running after this waits for something
# that does not come (the end of a build step, a shell deaf to signals).
END_PATIENCE_S = 60

APP = EMULATOR = None


def processes_of_session(session):
    """PIDs of the living processes of a session."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # pid (comm) state ppid pgrp session ...; comm may hold anything.
        fields = stat[stat.rindex(")") + 2 :].split()
        if fields[0] != "Z" and int(fields[3]) == session:
            found.append(int(entry.name))
    return found


def processes_running(folder):
    """PIDs of the processes running a program from `folder`."""
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                exe = os.readlink(entry / "exe")
            except OSError:
                continue
            if exe.startswith(str(folder) + "/"):
                found.append(int(entry.name))
    return found


def command_of(pid):
    """The command line of a process, its arguments each ended by a NUL."""
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return b""


def parent_of(pid):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return int(stat[stat.rindex(")") + 2 :].split()[1])


def wait_until(condition, what):
    deadline = time.monotonic() + PATIENCE_S
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def written(master):
    """What was written into a pseudo-terminal so far, read at its master."""
    os.set_blocking(master, False)
    data = b""
    with contextlib.suppress(BlockingIOError):
        while chunk := os.read(master, 4096):
            data += chunk
    return data


def take_terminal(path, tries=64):
    """A new pseudo-terminal (master, slave) that got the name `path`, as a
    program's terminal gets the number of one given up, or None when another
    program took it first."""
    others = []
    try:
        for _ in range(tries):
            master, slave = os.openpty()
            if os.ttyname(slave) == path:
                return master, slave
            others += [master, slave]
    finally:
        for fd in others:
            os.close(fd)
    return None


class Run:
    """One scripts/run in a new session, as a terminal starts a job: its own
    process group, SIGINT not ignored. Its output is collected as it comes."""

    def __init__(self, env, *args, script=SCRIPT, ignore_ctrl_c=False):
        self.script = script
        # As `scripts/run &` in a script starts it: SIGINT ignored.
        ignoring = ["sh", "-c", 'trap "" INT; exec "$0" "$@"'] if ignore_ctrl_c else []
        self.proc = subprocess.Popen(
            [*ignoring, str(script), *args],
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            start_new_session=True,
            text=True,
            errors="replace",
        )
        self.session = self.proc.pid
        self.output = ""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.output += line

    def text(self):
        with self.lock:
            return self.output

    def wait_for(self, text):
        try:
            wait_until(lambda: text in self.text() or self.proc.poll() is not None, repr(text))
        except AssertionError as timeout:
            raise AssertionError(f"{timeout}; the output of scripts/run:\n{self.text()}") from None
        self.reader.join(0.5 if self.proc.poll() is not None else 0)
        if text not in self.text():
            raise AssertionError(f"{text!r} not in the output of scripts/run:\n{self.text()}")

    def finish(self, patience=PATIENCE_S):
        """Its exit status once it has ended (minus the signal that ended it)."""
        try:
            status = self.proc.wait(patience)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"scripts/run still runs after {patience} s:\n{self.text()}") from None
        # A program left running keeps the output open: that is told below.
        self.reader.join(5)
        return status

    def shell(self):
        """The PID of the bash that runs the script for its supervisor."""
        found = []

        def started():
            # A child of the supervisor; the supervisor too is such a bash
            # for a moment, before it becomes perl.
            for pid in processes_of_session(self.session):
                command = command_of(pid).split(b"\0")
                if (
                    parent_of(pid) == self.proc.pid
                    and Path(os.fsdecode(command[0])).name == "bash"
                    and command[1:2] == [os.fsencode(self.script)]
                ):
                    found.append(pid)
                    return True
            return False

        wait_until(started, "the shell that runs scripts/run")
        return found[0]

    def kill_leftovers(self):
        for pid in processes_of_session(self.session):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.proc.wait()
        self.reader.join()
        self.proc.stdout.close()


class ScriptRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="kastra-run-test."))
        self.built = self.dir / "build"
        (self.built / "app").mkdir(parents=True)
        (self.built / "emulator").mkdir()
        # A copy: the application keeps settings.ini and its folders beside
        # its executable, as found through /proc/self/exe.
        self.app = self.built / "app" / "Orvel_Kastra"
        shutil.copy2(APP, self.app)
        shutil.copy2(EMULATOR, self.built / "emulator" / "kastra-emulator")
        self.settings = self.built / "app" / "settings.ini"
        for name in ("runtime", "home", "tmp"):
            (self.dir / name).mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(
            KASTRA_RUN_BUILT=str(self.built),
            QT_QPA_PLATFORM="offscreen",
            XDG_RUNTIME_DIR=str(self.dir / "runtime"),
            HOME=str(self.dir / "home"),
            XDG_CONFIG_HOME=str(self.dir / "home" / ".config"),
            TMPDIR=str(self.dir / "tmp"),
        )
        self.runs = []
        self.others = []

    def tearDown(self):
        for run in self.runs:
            run.kill_leftovers()
        for other in self.others:
            other.kill()
            other.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, *args, env=None, **options):
        run = Run(env or self.env, *args, **options)
        self.runs.append(run)
        return run

    @contextlib.contextmanager
    def started(self, *args, **options):
        """A run of one case of many: what it leaves is gone before the next."""
        run = self.start(*args, **options)
        try:
            yield run
        finally:
            run.kill_leftovers()

    def setting(self, key):
        for line in self.settings.read_text(encoding="utf-8-sig").splitlines():
            if line.partition("=")[0].strip().lower() == key.lower():
                return line.partition("=")[2].strip()
        return None

    def assertNothingLeft(self, run):
        self.assertEqual(processes_of_session(run.session), [], run.text())
        self.assertEqual(processes_running(self.built), [], run.text())
        # Nor a file of its own in the temporary folder, nor a complaint of
        # the shell about a command that the signal cut short.
        self.assertEqual(sorted(os.listdir(self.dir / "tmp")), [], run.text())
        self.assertIsNone(re.search(r": line [0-9]+: ", run.text()), run.text())

    def assertSignalEndsAll(self, run, sig, to_group, patience=PATIENCE_S):
        """Sends `sig` to the whole group as a terminal sends Ctrl+C, or to the
        script alone: the script ends as the signal ends a program, and what it
        started has ended with it, or soon after when it was killed."""
        if to_group:
            os.killpg(run.session, sig)
        else:
            run.proc.send_signal(sig)
        self.assertEqual(run.finish(patience), -sig, run.text())
        if sig == signal.SIGKILL:
            deadline = time.monotonic() + ORPHAN_PATIENCE_S
            while processes_of_session(run.session) + processes_running(self.built) and time.monotonic() < deadline:
                time.sleep(0.1)
        self.assertNothingLeft(run)

    def wait_for_application(self, run):
        wait_until(
            lambda: any(p in processes_running(self.built / "app") for p in processes_of_session(run.session)),
            "Orvel_Kastra to run",
        )

    def test_a_signal_ends_all_it_started(self):
        # (signal, sent to the whole group as a terminal sends Ctrl+C?, sent
        # once the examples are answered?); each run answers its own examples.
        cases = [
            (signal.SIGINT, True, True),
            (signal.SIGINT, True, True),
            (signal.SIGTERM, False, False),
            (signal.SIGTERM, False, True),
            (signal.SIGINT, True, False),
            (signal.SIGKILL, False, False),
        ]
        for number, (sig, to_group, once_answered) in enumerate(cases, 1):
            with self.subTest(run=number, signal=sig.name):
                run = self.start()
                run.wait_for("kastra-emulator serves the printer on /dev/pts/")
                self.wait_for_application(run)
                if once_answered:
                    for name in EXAMPLES:
                        run.wait_for("answered: " + name)
                self.assertSignalEndsAll(run, sig, to_group)

    def test_a_signal_at_any_moment_of_the_start_ends_all_it_started(self):
        # From the script's first instant through the start of the emulator
        # and of the application, which takes about a second: each moment gets
        # the next kind of signal, to the script alone or to its group as
        # Ctrl+C; SIGKILL no trap sees. Later moments are those of the test
        # above.
        kinds = [
            (signal.SIGTERM, False),
            (signal.SIGHUP, False),
            (signal.SIGINT, True),
            (signal.SIGKILL, False),
        ]
        for step in range(41):
            delay = step * 0.04
            sig, to_group = kinds[step % len(kinds)]
            with self.subTest(delay=round(delay, 2), signal=sig.name), self.started() as run:
                time.sleep(delay)
                self.assertSignalEndsAll(run, sig, to_group)

    def test_ctrl_c_again_and_again_ends_all_it_started(self):
        # An impatient user: Ctrl+C every few milliseconds from a moment of
        # the start on, until the script has ended; each Ctrl+C may come
        # while the script waits for a program it started or starts one.
        for start in (0.0, 0.15, 0.3, 0.6, 1.0):
            with self.subTest(start=start), self.started() as run:
                time.sleep(start)
                deadline = time.monotonic() + PATIENCE_S
                while run.proc.poll() is None and time.monotonic() < deadline:
                    with contextlib.suppress(ProcessLookupError):
                        os.killpg(run.session, signal.SIGINT)
                    time.sleep(0.005)
                self.assertEqual(run.finish(), -signal.SIGINT, run.text())
                self.assertNothingLeft(run)

    def test_a_shell_deaf_to_signals_does_not_keep_the_run(self):
        # The bash that runs the script stopped, as a shell wedged in its own
        # handling of a signal that takes no other but SIGKILL, at moments of
        # the start and while the application runs: the signal still ends the
        # run and all it started, with no complaint of the shell.
        kinds = [
            (signal.SIGTERM, False),
            (signal.SIGINT, True),
            (signal.SIGHUP, False),
        ]
        # The examples are waited for first, in a folder that no killed run
        # has left anything in yet.
        moments = ["answered", "application", 0.0, 0.1, 0.2, 0.35, 0.5, 0.7, 0.9, 1.2]
        for step, moment in enumerate(moments):
            sig, to_group = kinds[step % len(kinds)]
            with self.subTest(moment=moment, signal=sig.name), self.started() as run:
                shell = run.shell()
                if moment == "application":
                    self.wait_for_application(run)
                elif moment == "answered":
                    for name in EXAMPLES:
                        run.wait_for("answered: " + name)
                else:
                    time.sleep(moment)
                os.kill(shell, signal.SIGSTOP)
                self.assertSignalEndsAll(run, sig, to_group, END_PATIENCE_S)

    def checkout(self, install_deps):
        """A checkout of the test's own: this scripts/run, a scripts/install-deps
        that runs `install_deps`, and a project whose steps take minutes: its
        configure step when the file slow-configure is there, else the build
        of the two programs."""
        root = self.dir / "checkout"
        shutil.rmtree(root, ignore_errors=True)
        (root / "scripts").mkdir(parents=True)
        shutil.copy2(SCRIPT, root / "scripts" / "run")
        deps = root / "scripts" / "install-deps"
        deps.write_text("#!/usr/bin/env bash\n" + install_deps + "\n")
        deps.chmod(0o755)
        (root / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.16)\n"
            "project(checkout NONE)\n"
            'if(EXISTS "${CMAKE_SOURCE_DIR}/slow-configure")\n'
            "    execute_process(COMMAND sleep 300)\n"
            "endif()\n"
            "add_custom_target(Orvel_Kastra COMMAND sleep 301)\n"
            "add_custom_target(kastra-emulator COMMAND sleep 301)\n"
        )
        return root

    def test_a_signal_ends_a_step_of_the_build_at_once(self):
        # A signal during a step of the build ends it at once, the terminal's
        # Ctrl+C as SIGTERM and SIGHUP, and so does the script's SIGKILL; one
        # during scripts/install-deps lets it end (an apt-get is not cut
        # short), and then ends the run before the build.
        env = {k: v for k, v in self.env.items() if k != "KASTRA_RUN_BUILT"}
        cases = [
            ("install-deps", signal.SIGINT, True),
            ("install-deps", signal.SIGTERM, False),
            ("configure", signal.SIGTERM, False),
            ("configure", signal.SIGHUP, False),
            ("configure", signal.SIGKILL, False),
            ("build", signal.SIGHUP, False),
            ("build", signal.SIGTERM, False),
            ("build", signal.SIGINT, True),
            ("build", signal.SIGKILL, False),
        ]
        for step, sig, to_group in cases:
            with self.subTest(step=step, signal=sig.name):
                slow_deps = step == "install-deps"
                root = self.checkout(
                    'echo "install-deps: working"; sleep 1; echo "install-deps: done"' if slow_deps else "exit 0"
                )
                if step == "configure":
                    (root / "slow-configure").touch()
                with self.started(env=env, script=root / "scripts" / "run") as run:
                    if slow_deps:
                        run.wait_for("install-deps: working")
                    else:
                        sleep = b"sleep\0" + (b"300" if step == "configure" else b"301") + b"\0"
                        wait_until(
                            lambda: any(command_of(pid) == sleep for pid in processes_of_session(run.session)),
                            f"the {step} step",
                        )
                    self.assertSignalEndsAll(run, sig, to_group, END_PATIENCE_S)
                    if slow_deps:
                        self.assertIn("install-deps: done", run.text())
                        self.assertFalse((root / "build" / "CMakeCache.txt").exists(), run.text())

    def test_ctrl_c_ignored_from_the_start_stays_ignored(self):
        # As `scripts/run &` in a script starts it: SIGINT ignored, and so by
        # every program of the run. A Ctrl+C ends none of them, and a receipt
        # dropped after it is printed.
        run = self.start(ignore_ctrl_c=True)
        for name in EXAMPLES:
            run.wait_for("answered: " + name)
        os.killpg(run.session, signal.SIGINT)
        scan = self.built / "app" / "Bonuri"
        late = "after-ctrl-c.txt"
        # A receipt of its own: one that the record knows would be settled
        # without the printer.
        (self.dir / late).write_text("S^Apa plata^300^1000^buc^A^1\nP^1^300\n")
        os.replace(self.dir / late, scan / late)
        wait_until(
            lambda: (scan / "BonOK" / late).exists() or (scan / "BonERR" / late).exists(),
            f"{late} to be processed",
        )
        self.assertTrue((scan / "BonOK" / late).exists(), run.text())
        self.assertIsNone(run.proc.poll(), run.text())
        self.assertSignalEndsAll(run, signal.SIGTERM, False)

    def test_a_record_found_damaged_is_named_with_its_rescue(self):
        # The library's record was found damaged (its mark beside it): the
        # application's processing does not start, and the run says why its
        # examples are not answered, and what to run, at once.
        state = self.dir / "home" / ".local" / "state"
        record = state / "kastra" / "library-printed-files.db"
        record.parent.mkdir(mode=0o700, parents=True)
        Path(str(record) + ".needs-rescue").write_text("database disk image is malformed\n")
        env = dict(self.env, XDG_STATE_HOME=str(state))
        run = self.start(env=env)
        run.wait_for(f"not answered: the record of printed files {record} was found damaged")
        self.assertIn(f"scripts/rescue-record {record}", run.text())
        self.assertNotIn("answered: " + EXAMPLES[0] + "\n", run.text())
        self.assertSignalEndsAll(run, signal.SIGTERM, False)

    def test_a_bad_command_line_stores_nothing(self):
        before = "\ufeff[General]\r\nSerialComPort=/dev/ttyUSB7\r\nSerialComSpeed=9600\r\n"
        regular = self.dir / "ttyFILE"
        regular.write_text("")
        # A pseudo-terminal is a serial device, but not under every name.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        blank = self.dir / "ttyPRINTER "
        line = self.dir / "tty\nPRINTER"
        for name in (blank, line):
            name.symlink_to(os.ttyname(slave))
        rates = (
            "50 75 110 134 150 200 300 600 1200 1800 2400 4800 9600 14400 19200 38400 57600 115200"
            " 230400 460800 500000 576000 921600 1000000 1152000 1500000 2000000 2500000 3000000 3500000 4000000"
        )
        cases = [
            (["--port", "/dev/ttyNOPE"], "--port /dev/ttyNOPE: no such device; nothing was stored."),
            (["--port", "/dev/null"], "--port /dev/null: a device, but not a serial port; nothing was stored."),
            (["--port", str(regular)], f"--port {regular}: not a device; nothing was stored."),
            (["--port", str(self.dir)], f"--port {self.dir}: not a device; nothing was stored."),
            # Terminals with no printer behind them, known by their driver.
            (["--port", "/dev/ptmx"], "--port /dev/ptmx: the pseudo-terminal multiplexer, not a serial port;"),
            (["--port", "/dev/tty"], "--port /dev/tty: the controlling terminal, not a serial port;"),
            (["--port", "/dev/console"], "--port /dev/console: a console, not a serial port;"),
            (["--port", "/dev/tty0"], "--port /dev/tty0: a console, not a serial port;"),
            (["--port", "/dev/tty5"], "--port /dev/tty5: a console, not a serial port;"),
            (["--port", str(blank)], f"--port {blank}: settings.ini holds no name with a control character"),
            (["--port", str(line)], f"--port {line}: settings.ini holds no name with a control character"),
            (["--port"], "--port needs a device"),
            (["--speed", "fast"], f"--speed fast: no rate of a serial port, which is one of {rates}; nothing was"),
            (["--speed", "99999999999999999999"], "--speed 99999999999999999999: no rate of a serial port,"),
            (["--speed", "14401"], "--speed 14401: no rate"),
            (["--speed", "9600 19200"], "--speed 9600 19200: no rate"),
            (["--speed", ""], "--speed : no rate"),
            # Rates taken: the port is what is refused.
            (["--speed", "50", "--port", "/dev/ttyNOPE"], "--port /dev/ttyNOPE: no such device"),
            (["--speed", "14400", "--port", "/dev/ttyNOPE"], "--port /dev/ttyNOPE: no such device"),
            (["--speed", "4000000", "--port", "/dev/ttyNOPE"], "--port /dev/ttyNOPE: no such device"),
            # A speed is stored with its port only.
            (["--speed", "9600"], "--speed 9600 goes with --port, the printer's port: nothing was stored."),
            (["--emulator", "--speed", "9600"], "--speed 9600 goes with --port, the printer's port:"),
            (["--port", "/dev/null", "--emulator"], "--port and --emulator exclude each other"),
            (["--frobnicate"], "unknown option '--frobnicate'"),
            (["extra"], "unknown option 'extra'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                if set(args) & {"/dev/console", "/dev/tty0", "/dev/tty5"} and not os.path.exists(args[1]):
                    self.skipTest(f"no {args[1]} here")
                self.settings.write_text(before, encoding="utf-8", newline="")
                with self.started(*args) as run:
                    self.assertEqual(run.finish(), 2, run.text())
                    self.assertIn("scripts/run: " + message, run.text())
                    self.assertEqual(self.settings.read_bytes(), before.encode("utf-8"))
                    self.assertNothingLeft(run)

    def test_a_printer_port_is_kept_until_emulator_is_asked_for(self):
        # A pseudo-terminal under a name outside /dev/pts stands for a printer.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        # Named as udev names them under /dev/serial/by-id, with an escape
        # that must not be read as one.
        printer = self.dir / r"usb-Kastra_Fiscal\x20Printer\n-if00"
        printer.symlink_to(os.ttyname(slave))

        run = self.start("--port", str(printer), "--speed", "9600")
        run.wait_for(f"Orvel_Kastra starts on the printer at {printer} (9600 baud).")
        self.assertIn(b"\r\nSerialComPort=" + os.fsencode(printer) + b"\r\n", self.settings.read_bytes())
        self.assertEqual((self.setting("SerialComPort"), self.setting("SerialComSpeed")), (str(printer), "9600"))
        self.wait_for_application(run)
        run.proc.send_signal(signal.SIGTERM)
        self.assertEqual(run.finish(), -signal.SIGTERM)
        self.assertNothingLeft(run)

        for args in (["--emulator"], []):
            with self.subTest(args=args):
                run = self.start(*args)
                run.wait_for("kastra-emulator serves the printer on /dev/pts/")
                self.assertTrue(self.setting("SerialComPort").startswith("/dev/pts/"), run.text())
                os.killpg(run.session, signal.SIGINT)
                self.assertEqual(run.finish(), -signal.SIGINT, run.text())
                self.assertNothingLeft(run)

    def hold_lowest_terminal_numbers(self):
        """Holds the lowest free numbers of pseudo-terminals, those other
        programs gave up last: a program may still write into one under the
        name it kept (the fault tested here). The next terminal gets a number
        above them."""
        for _ in range(32):
            master, slave = os.openpty()
            os.close(slave)
            self.addCleanup(os.close, master)

    def test_after_a_run_no_application_opens_its_emulators_terminal(self):
        # The emulator's terminal number comes back to the test, for a
        # terminal of its own.
        self.hold_lowest_terminal_numbers()
        env = {k: v for k, v in self.env.items() if k != "KASTRA_RUN_EMULATOR_PORT"}
        for sig, to_group in ((signal.SIGINT, True), (signal.SIGKILL, False)):
            with self.subTest(signal=sig.name):
                run = self.start()
                run.wait_for("kastra-emulator serves the printer on /dev/pts/")
                pty = re.search(r"serves the printer on (/dev/pts/[0-9]+)\.", run.text()).group(1)
                self.wait_for_application(run)
                self.assertSignalEndsAll(run, sig, to_group)
                self.assertEqual((self.setting("SerialComPort"), self.setting("EmulatorComPort")), (pty, pty))

                # Another program's terminal gets the number, then the
                # application is started by hand.
                terminal = take_terminal(pty)
                if terminal:
                    for fd in terminal:
                        self.addCleanup(os.close, fd)
                    master = terminal[0]
                    mode = termios.tcgetattr(master)
                app = subprocess.Popen(
                    [str(self.app)],
                    env=env,
                    stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL,
                    start_new_session=True,
                )
                try:
                    # It forgets the port before it would open it.
                    wait_until(
                        lambda: (self.setting("SerialComPort"), self.setting("EmulatorComPort")) == ("", "")
                        or (terminal and select.select([master], [], [], 0)[0]),
                        f"Orvel_Kastra to forget {pty} or write into it",
                    )
                    if terminal:
                        self.assertEqual(written(master), b"")
                        self.assertEqual(termios.tcgetattr(master), mode)
                    self.assertEqual((self.setting("SerialComPort"), self.setting("EmulatorComPort")), ("", ""))
                finally:
                    app.terminate()
                    app.wait()

    def test_a_port_set_on_purpose_is_kept_and_opened(self):
        # A pseudo-terminal in its own name (a bridge to a printer elsewhere)
        # and under a name of the user's; the first was a run's emulator once.
        self.hold_lowest_terminal_numbers()
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        pty = os.ttyname(slave)
        link = self.dir / "printer"
        link.symlink_to(pty)
        self.settings.write_text(
            f"\ufeff[General]\r\nSerialComPort={pty}\r\nSerialComSpeed=115200\r\nEmulatorComPort={pty}\r\n",
            encoding="utf-8",
            newline="",
        )
        for port in (pty, str(link)):
            for args in (["--port", port], []):
                written(master)
                with self.subTest(port=port, args=args), self.started(*args) as run:
                    run.wait_for(f"Orvel_Kastra starts on the printer at {port} (115200 baud).")
                    self.assertEqual((self.setting("SerialComPort"), self.setting("EmulatorComPort")), (port, ""))
                    # The application asks the printer there for a sign of life.
                    wait_until(lambda: select.select([master], [], [], 0)[0], f"Orvel_Kastra to write into {port}")
                    self.assertEqual(processes_running(self.built / "emulator"), [], run.text())
                    run.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(run.finish(), -signal.SIGTERM, run.text())
                    self.assertNothingLeft(run)

    def run_marks(self, pid):
        """The marks of runs in the environment /proc shows for a process."""
        try:
            environ = Path(f"/proc/{pid}/environ").read_bytes()
        except OSError:
            return []
        return [e.partition(b"=")[2].decode() for e in environ.split(b"\0") if e.startswith(b"KASTRA_RUN_ID=")]

    def test_a_run_started_from_a_program_of_another_run_is_a_run_of_its_own(self):
        # A run started with the mark of another run in its environment, as a
        # program of that run would start it: a copy of the programs and a
        # runtime folder of its own (one application a user, else), on a
        # printer's port, which nobody answers.
        inner_built = self.dir / "inner" / "build"
        shutil.copytree(self.built, inner_built)
        (self.dir / "inner" / "runtime").mkdir(mode=0o700)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)

        outer = self.start()
        outer.wait_for("kastra-emulator serves the printer on /dev/pts/")
        self.wait_for_application(outer)
        (outer_mark,) = {m for p in processes_running(self.built / "app") for m in self.run_marks(p)}
        inner_env = dict(
            self.env,
            KASTRA_RUN_BUILT=str(inner_built),
            XDG_RUNTIME_DIR=str(self.dir / "inner" / "runtime"),
            KASTRA_RUN_ID=outer_mark,
        )

        def start_inner():
            inner = self.start("--port", os.ttyname(slave), env=inner_env)
            inner.wait_for("Orvel_Kastra starts on the printer at")
            wait_until(lambda: processes_running(inner_built / "app"), "the inner run's Orvel_Kastra")
            return inner

        def assertEnded(run, built, sig):
            run.proc.send_signal(sig)
            self.assertEqual(run.finish(END_PATIENCE_S), -sig, run.text())
            self.assertEqual(processes_of_session(run.session), [], run.text())
            self.assertEqual(processes_running(built), [], run.text())

        # The supervisor and its guard, a fork of it, each carry no mark but
        # their run's own, as every program of the run does.
        inner = start_inner()
        supervisor = inner.proc.pid
        (guard,) = [
            p
            for p in processes_of_session(inner.session)
            if parent_of(p) == supervisor and command_of(p) == command_of(supervisor)
        ]
        (inner_mark,) = {m for p in processes_running(inner_built / "app") for m in self.run_marks(p)}
        for pid in (supervisor, guard):
            self.assertEqual(set(self.run_marks(pid)) - {inner_mark}, set(), (pid, outer_mark, inner_mark))

        # Ending the one leaves the other running, either way round.
        assertEnded(inner, inner_built, signal.SIGTERM)
        self.assertIsNone(outer.proc.poll(), outer.text())
        for program in ("app", "emulator"):
            self.assertTrue(processes_running(self.built / program), outer.text())
        inner = start_inner()
        self.assertSignalEndsAll(outer, signal.SIGTERM, False)
        self.assertIsNone(inner.proc.poll(), inner.text())
        self.assertTrue(processes_running(inner_built / "app"), inner.text())
        assertEnded(inner, inner_built, signal.SIGTERM)

    def test_an_instance_started_elsewhere_is_named(self):
        other = subprocess.Popen(
            [str(self.app)],
            env=self.env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
        )
        self.others.append(other)
        held = f" FLOCK  ADVISORY  WRITE {other.pid} "
        wait_until(lambda: held in Path("/proc/locks").read_text(), "the other instance to take its lock")

        run = self.start()
        self.assertEqual(run.finish(), 1, run.text())
        self.assertIn(f"Orvel_Kastra is running already, not started by this run: PID {other.pid}", run.text())
        self.assertIn(f"kill {other.pid}", run.text())
        self.assertIsNone(other.poll(), "the other instance was ended")
        self.assertEqual(processes_of_session(run.session), [], run.text())


if __name__ == "__main__":
    APP, EMULATOR = sys.argv[1:3]
    # A terminal's job takes Ctrl+C, also when this test was started with
    # SIGINT ignored (in the background of a script, say): a handler of its
    # own here leaves the scripts it starts with the default.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    if not (os.access(APP, os.X_OK) and os.access(EMULATOR, os.X_OK)):
        print(f"skipped: {APP} and {EMULATOR} are not built")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
