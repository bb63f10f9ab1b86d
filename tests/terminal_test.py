#!/usr/bin/env python3
"""The launcher in a real terminal: Ctrl-C and Ctrl-Z as a user types them.

The keys are written to the master side of a pseudo-terminal, so the kernel
sends the signals to the foreground process group, as it does for a person.

Usage: terminal_test.py ZARVOGEN  (the producer; its launcher is beside it)
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PRODUCER = ""


class Terminal:
    """A program on a pseudo-terminal of its own, its output read as it comes."""

    def __init__(self, argv, env):
        self.output = b""
        self.seen = 0
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # EIO: every program on the terminal has closed it
            data = b""
        if not data:
            raise EOFError
        self.output += data

    def expect(self, text, timeout=10):
        """Waits for `text` after what an earlier expect found."""
        deadline = time.monotonic() + timeout
        while (found := self.output.find(text.encode(), self.seen)) < 0:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {text!r} in {self.output[self.seen:]!r}")
            self._read(left)
        self.seen = found + len(text)

    def send(self, data):
        os.write(self.fd, data)

    def finish(self, timeout=10):
        """Reads to the end and returns the program's wait status."""
        deadline = time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                self._read(deadline - time.monotonic())
        except EOFError:
            pass
        else:
            os.kill(self.pid, 9)
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return status


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zarvo-terminal.")
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.dir, "TERM": "dumb", "PS1": "$ "}

    def tearDown(self):
        shutil.rmtree(self.dir)

    def make(self, name, *target):
        path = os.path.join(self.dir, name)
        subprocess.run([PRODUCER, "create", path, *target], check=True, capture_output=True)
        return path

    def test_interrupt_stops_a_shell_loop(self):
        """Ctrl-C ends a shell loop over launcher runs, as it ends one over the target."""
        launcher = self.make("sleeper", "/bin/sh", "-c", "echo started; exec sleep 10")
        loop = 'for i in 1 2 3; do echo "run $i"; "$0"; done; echo finished'
        term = Terminal(["/bin/bash", "--norc", "--noprofile", "-c", loop, launcher], self.env)
        term.expect("started")
        term.send(b"\x03")
        term.finish()
        self.assertNotIn(b"run 2", term.output)
        self.assertNotIn(b"finished", term.output)

    def test_interrupt_reaches_the_target_once(self):
        """The terminal's Ctrl-C reaches the target itself; the launcher adds no second one."""
        script = ("trap 'echo INT' INT; echo ready; "
                  "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.1 & wait; done; echo done")
        term = Terminal([self.make("counter", "/bin/sh", "-c", script)], self.env)
        term.expect("ready")
        term.send(b"\x03")
        status = term.finish()
        self.assertEqual(term.output.count(b"INT"), 1, term.output)
        self.assertIn(b"done", term.output)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)

    def test_suspend_and_resume_an_interactive_target(self):
        """Ctrl-Z gives the shell its terminal back; fg hands it to the target again."""
        reader = 'echo reader-ready; while read line; do echo "got:$line"; done; echo reader-done'
        launcher = self.make("reader", "/bin/sh", "-c", reader)
        term = Terminal(["/bin/bash", "--norc", "--noprofile", "-i"], self.env)
        term.expect("$ ")
        term.send(f"{launcher}\n".encode())
        term.expect("reader-ready")
        term.send(b"hello\n")
        term.expect("got:hello")
        term.send(b"\x1a")
        term.expect("Stopped")
        term.send(b"echo mark-$((6*7))\n")
        term.expect("mark-42")
        term.send(b"fg\n")
        # bash names the job it resumes, and reads no more input until it ends.
        term.expect(launcher)
        term.send(b"again\n")
        term.expect("got:again")
        term.send(b"\x04")
        term.expect("reader-done")
        term.send(b"echo status=$?\n")
        term.expect("status=0")
        term.send(b"exit\n")
        term.finish()

    def test_hangup_reaches_the_target(self):
        """A closed terminal hangs up its session's leader alone: as leader, the launcher passes it on."""
        mark = os.path.join(self.dir, "mark")
        script = (f"trap 'echo hup > {mark}; exit 0' HUP; echo ready; "
                  f"i=0; while [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; echo none > {mark}")
        term = Terminal([self.make("leader", "/bin/sh", "-c", script)], self.env)
        term.expect("ready")
        os.close(term.fd)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            pid, status = os.waitpid(term.pid, os.WNOHANG)
            if pid:
                break
            time.sleep(0.05)
        else:
            os.kill(term.pid, 9)
            os.waitpid(term.pid, 0)
            self.fail("the launcher went on after its terminal closed")
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        with open(mark) as f:
            self.assertEqual(f.read(), "hup\n")


if __name__ == "__main__":
    PRODUCER = sys.argv[1]
    # Another build of the same sources under test (make test-musl).
    if os.environ.get("ZARVO_TEST_BIN"):
        PRODUCER = os.path.join(os.environ["ZARVO_TEST_BIN"], "zarvogen")
    unittest.main(argv=sys.argv[:1], verbosity=2)
