"""Names on a terminal: on a terminal's standard output the result lines, and on a
terminal's standard error the diagnostics, show a name's control characters and bytes of
no valid UTF-8 as '?', so that a name cannot act on the terminal or forge a line; through a
pipe every name stays byte for byte."""

import os
import pty
import subprocess
import tty
import unittest

from harness import VORN, WINDOWS, VornCase, md5_hex

DATA = b"abc"
MD5 = md5_hex(DATA).encode()
# (name, as a terminal is shown it)
NAMES = [
    (b"evil\x1b]0;TITLE\x07\x1b[2J\x1b[1;1Hname\nx.iso: OK", b"evil?]0;TITLE??[2J?[1;1Hname?x.iso: OK"),
    ("日本.iso".encode(), "日本.iso".encode()),
    (b"c1 \xc2\x9b del \x7f bad \xff", b"c1 ?? del ? bad ?"),
]
# What every diagnostic on a terminal begins with: the progress line's clearing.
CLEAR = b"\r\x1b[K"


@unittest.skipIf(WINDOWS, "pseudo-terminals; such names are no Windows names")
class TerminalNames(VornCase):
    def run_on(self, args, stdout_terminal, stderr_terminal):
        """Runs vorn with standard output and standard error each on a pseudo-terminal of
        its own (raw: nothing added to a line feed) or on a pipe; returns (status, out, err)."""
        streams, masters = {}, {}
        for which, terminal in (("stdout", stdout_terminal), ("stderr", stderr_terminal)):
            if terminal:
                master, slave = pty.openpty()
                tty.setraw(slave)
                streams[which], masters[which] = slave, master
            else:
                streams[which] = subprocess.PIPE
        proc = subprocess.Popen([VORN, *args], cwd=self.dir, stdin=subprocess.DEVNULL, **streams)
        for which in masters:
            os.close(streams[which])
        got = {}
        for which, master in masters.items():
            chunks = []
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # EIO: every writer of the terminal is gone
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            os.close(master)
            got[which] = b"".join(chunks)
        out, err = proc.communicate(timeout=60)
        return proc.returncode, got.get("stdout", out), got.get("stderr", err)

    def lay(self):
        for name, _ in NAMES:
            with open(os.path.join(os.fsencode(self.dir), name), "wb") as f:
                f.write(DATA)

    def test_result_lines(self):
        self.lay()
        names = [n for n, _ in NAMES]
        for name, _ in NAMES:
            with open(os.path.join(os.fsencode(self.dir), name + b".md5"), "wb") as f:
                f.write(MD5 + b"\n")
        layouts = [
            (["-5", "-OO"], lambda n: b"MD5 (%s) = %s\n" % (n, MD5)),
            (["-5", "-O"], lambda n: b'"%s"\t3\nmd5: %s\n\n' % (n, MD5)),
            (["-5", "-c"], lambda n: b"%s: OK\n" % n),
        ]
        for switches, line in layouts:
            for terminal in (True, False):
                with self.subTest(switches=switches, terminal=terminal):
                    status, out, err = self.run_on([*switches, *names], terminal, False)
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(out, b"".join(line(shown if terminal else name)
                                                   for name, shown in NAMES))

    def test_diagnostics(self):
        self.lay()
        for name, _ in NAMES:
            os.mkdir(os.path.join(os.fsencode(self.dir), name + b".md5"))
        cases = [
            # report_cannot: a digest file that is a folder (left out: no digest file, status 2).
            (lambda n: ["-5c", n], 2, lambda n: b"vorn: cannot read %s.md5: not a regular file\n" % n),
            # report_errno: a list file that cannot be opened.
            (lambda n: ["-f", n + b".lst"], 2, lambda n: b"%s.lst: No such file or directory\n" % n),
        ]
        for args, status, line in cases:
            for name, shown in NAMES:
                for terminal in (True, False):
                    with self.subTest(args=args(name), terminal=terminal):
                        got_status, _, err = self.run_on(args(name), False, terminal)
                        self.assertEqual(got_status, status)
                        self.assertEqual(err, CLEAR + line(shown) if terminal else line(name))


if __name__ == "__main__":
    unittest.main()
