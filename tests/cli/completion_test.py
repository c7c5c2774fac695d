#!/usr/bin/python3
"""merrowby-cli's bash completion as a person meets it: an interactive bash on
a pseudo-terminal, a line typed, Tab pressed, and the line as readline left
it read back.

Usage: completion_test.py COMPLETION_FILE   (exit 77 when bash-completion is
not installed)
"""
import os
import pty
import select
import sys
import tempfile
import time

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"


class Shell:
    def __init__(self, completion):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "dumb", "INPUTRC": "/dev/null",
               "HOME": tempfile.mkdtemp(), "PS1": "$ ", "LANG": "C.UTF-8"}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.send(f"source {BASH_COMPLETION}; source '{completion}'; echo READY''\n")
        self.read_until(b"READY\r\n")

    def send(self, text):
        os.write(self.fd, text.encode())

    def read_until(self, marker, timeout=20):
        out = b""
        end = time.monotonic() + timeout
        while marker not in out:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise TimeoutError(f"no {marker!r} in {out!r}")
            out += os.read(self.fd, 4096)
        return out

    def complete(self, line):
        """The words of line after one Tab at its end, as bash would run them."""
        # Tab, then to the line's start to make it print its own words.
        self.send(line + "\t\x01printf '<%s>' \x05; echo ' END'\n")
        out = self.read_until(b" END\r\n").decode("utf-8", "replace")
        printed = out[out.rindex("<merrowby-cli>"):out.rindex(" END\r\n")]
        return printed[1:-1].split("><")

    def close(self):
        self.send("exit\n")
        os.waitpid(self.pid, 0)


def main():
    if not os.path.exists(BASH_COMPLETION):
        print("bash-completion is not installed")
        return 77
    places = tempfile.mkdtemp()
    os.mkdir(os.path.join(places, "Music"))
    open(os.path.join(places, "Memo.mp3"), "w").close()
    shell = Shell(sys.argv[1])
    cases = [
        # typed, the words after Tab
        ("merrowby-cli sc", "merrowby-cli scan"),
        ("merrowby-cli scan --only ar", "merrowby-cli scan --only artist="),
        ("merrowby-cli scan --only artist=", "merrowby-cli scan --only artist="),
        ("merrowby-cli scan --only artist=YO", "merrowby-cli scan --only artist=YO"),
        ("merrowby-cli scan --only=ti", "merrowby-cli scan --only=title="),
        ("merrowby-cli scan --only=title=", "merrowby-cli scan --only=title="),
        ("merrowby-cli backup --by ge", "merrowby-cli backup --by genre"),
        ("merrowby-cli backup --by=al", "merrowby-cli backup --by=album"),
        ("merrowby-cli backup --same", "merrowby-cli backup --same-folder"),
        ("merrowby-cli backup --template={ti", "merrowby-cli backup --template={ti"),
        # Each command is offered, and after it its own options only.
        ("merrowby-cli pl", "merrowby-cli playlists"),
        ("merrowby-cli playlists --dev", "merrowby-cli playlists --device"),
        ("merrowby-cli verify --j", "merrowby-cli verify --json"),
        ("merrowby-cli verify --o", "merrowby-cli verify --o"),
        ("merrowby-cli device --h", "merrowby-cli device --help"),
        ("merrowby-cli backup --pl", "merrowby-cli backup --playlists"),
        (f"merrowby-cli scan {places}/M", f"merrowby-cli scan {places}/Music/"),
        (f"merrowby-cli verify {places}/M", f"merrowby-cli verify {places}/Music/"),
        (f"merrowby-cli device {places}/M", f"merrowby-cli device {places}/M"),
    ]
    failures = 0
    for typed, expected in cases:
        got = shell.complete(typed)
        if got != expected.split(" "):
            print(f"FAIL: {typed!r} + Tab gave {' '.join(got)!r}, not {expected!r}")
            failures += 1
    shell.close()
    print(f"{len(cases) - failures} of {len(cases)} completions as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
