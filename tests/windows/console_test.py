#!/usr/bin/env python3
"""What only the Unix side of Wine can do to Windows launchers.

Ctrl-C: a SIGINT to the Wine processes' Unix process group reaches them as
CTRL_C_EVENT. The launcher leaves it to its target, whose handler runs and
whose exit code comes back through the launcher. The launcher is made by
the Linux producer from the Windows template and then re-targeted from
itself; its arguments and a 32-bit exit code pass through.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def windows(path):
    # Wine's drive Z: is the Unix root.
    return "Z:" + path


def wait_for(path, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--host-producer", default="")
    options = parser.parse_args()
    if not options.host_producer:
        print("SKIP: no Linux zarvogen given (ZARVO_HOST_PRODUCER)")
        return SKIP
    if not os.access(options.host_producer, os.X_OK):
        print("FAIL: no Linux zarvogen at", options.host_producer, "(make build makes it)")
        return 1

    failures = []
    with tempfile.TemporaryDirectory(prefix="zarvo-console-") as work:
        probe = windows(os.path.join(options.bin, "zarvo_probe_win.exe"))
        runner = os.path.join(options.bin, "zarvo_runner_win.exe")
        # Made from the Windows template, then re-targeted from that launcher.
        first = os.path.join(work, "first.exe")
        launcher = os.path.join(work, "tool.exe")
        for template, output, args in [
                (os.path.join(options.bin, "zarvo.exe"), first, ["other"]),
                (first, launcher, ["lead"])]:
            made = subprocess.run(
                [options.host_producer, "create", "--template", template, output, probe] + args,
                capture_output=True, text=True)
            if made.returncode != 0:
                print("zarvogen create failed:", made.stderr)
                return 1

        # A Windows template's target is a path of Windows: one this system cannot look at is
        # said to be so, and a name without .exe is warned of.
        made = subprocess.run(
            [options.host_producer, "create", "--template", launcher, os.path.join(work, "cmd"),
             "C:\\windows\\system32\\cmd.exe"], capture_output=True, text=True)
        if made.returncode != 0 or "does not exist" in made.stderr or \
                "cannot be checked from here" not in made.stderr or \
                "does not end in .exe" not in made.stderr:
            failures.append("warnings for a Windows target: " + made.stderr)

        # A relative target is looked up as the Windows launcher will look it up, its
        # backslashes separating; a batch file, which the launcher refuses, is said to be.
        os.makedirs(os.path.join(work, "bin"))
        os.makedirs(os.path.join(work, "lib"))
        with open(os.path.join(options.bin, "zarvo_probe_win.exe"), "rb") as source, \
                open(os.path.join(work, "lib", "probe.exe"), "wb") as copy:
            copy.write(source.read())
        open(os.path.join(work, "lib", "t.bat"), "w").close()
        beside = os.path.join(work, "bin", "l.exe")
        for target, warning in [("..\\lib\\probe.exe", None),
                                ("..\\lib\\missing.exe", "does not exist"),
                                ("..\\lib\\t.bat", "the launcher will refuse to start: a batch")]:
            made = subprocess.run(
                [options.host_producer, "create", "--force", "--template", launcher, beside,
                 target], capture_output=True, text=True)
            shown = subprocess.run([options.host_producer, "show", beside],
                                   capture_output=True, text=True)
            plan = subprocess.run([options.host_producer, "show", "--plan", beside],
                                  capture_output=True, text=True)
            refused = target.endswith(".bat")
            if made.returncode != 0 or (warning is None and made.stderr) or \
                    (warning is not None and warning not in made.stderr):
                failures.append("create of " + target + ": " + made.stderr)
            if refused != ("refused:" in shown.stdout) or \
                    refused != ("refused" in json.loads(plan.stdout)):
                failures.append("show of " + target + ": " + shown.stdout + plan.stdout)

        def start(env, exit_file):
            return subprocess.Popen(
                [options.wine_run, options.prefix, runner, windows(exit_file),
                 windows(launcher), "a b"],
                env={**os.environ, **env}, stdin=subprocess.DEVNULL,
                start_new_session=True)

        # The whole exit code, through a launcher the Linux producer made.
        exit_file = os.path.join(work, "exit-code")
        out = os.path.join(work, "report.json")
        start({"PROBE_EXIT": "0xC0000005", "PROBE_OUT": windows(out)}, exit_file).wait(60)
        code = open(exit_file).read() if os.path.exists(exit_file) else "none"
        if code != str(0xC0000005):
            failures.append("exit code through a Linux-made launcher: " + code)
        report = open(out).read() if os.path.exists(out) else ""
        # The launcher writes the target's path as Windows does.
        parsed = json.loads(report).get("parsed") if report else None
        if parsed != [probe.replace("/", "\\"), "lead", "a b"]:
            failures.append("arguments through a Linux-made launcher: " + report)

        # Ctrl-C reaches the target's handler, and its exit code comes back.
        exit_file = os.path.join(work, "ctrl-c-code")
        ready = os.path.join(work, "ready")
        out = os.path.join(work, "ctrl-c.txt")
        process = start({"PROBE_CTRLC": "42", "PROBE_READY": windows(ready),
                         "PROBE_OUT": windows(out)}, exit_file)
        try:
            if not wait_for(ready):
                failures.append("the target never got ready")
            else:
                os.killpg(process.pid, signal.SIGINT)
            process.wait(60)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            failures.append("the launcher did not end after Ctrl-C")
        code = open(exit_file).read() if os.path.exists(exit_file) else "none"
        if code != "42":
            failures.append("exit code after Ctrl-C: " + code)
        handled = open(out).read() if os.path.exists(out) else ""
        if handled != "ctrl-c":
            failures.append("the target's handler did not run: " + repr(handled))

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
