"""Check mode (-c) through the binary: which digest files are compared and which of their
forms match, the result lines and statuses, several names and list files, a file across a
block boundary, and the refusal of the printing modes. Every run also shows that check mode
creates, changes and removes no file."""

import errno
import os
import stat
import subprocess
import sys
import time
import unittest

import subprocess

from harness import (BLOCK_SIZE, READ_ENDS, TIMING_LINES, WINDOWS, VornCase, md4_hex, md5_hex,
                     pattern, sha1_hex, sha256_hex)
from test_cli import USAGE

DATA = pattern(1000)
M5, M4, S1 = md5_hex(DATA), md4_hex(DATA), sha1_hex(DATA)
OTHER = md5_hex(b"other")  # a well-formed digest of something else
OTHER_SHA1 = sha1_hex(b"other")
S2, OTHER_SHA256 = sha256_hex(DATA), sha256_hex(b"other")
DIR, FIFO = "a folder", "a FIFO"


def own(hex_text):
    """A digest file as vorn writes it."""
    return hex_text.encode() + b"\n"


GOOD = {"a.iso.md5": own(M5), "a.iso.md4": own(M4), "a.iso.sha1": own(S1)}


def good_but(changes):
    """GOOD with `changes` laid over it; a name changed to None is left out."""
    return {k: v for k, v in {**GOOD, **changes}.items() if v is not None}

CREATE_FILE_ENOENT = b"vorn (in CreateFile): No such file or directory\n"
# What a digest-file name that is a folder, a FIFO or a device reads as: never opened.
NOT_REGULAR = b"not a regular file"


def cannot_read(name, code):
    return b"vorn: cannot read " + name.encode() + b": " + code + b"\n"


class CheckMode(VornCase):
    def lay(self, files):
        """Lays out {name: bytes, DIR, FIFO or ("link", target)} in the scratch folder."""
        for name, content in files.items():
            if content == DIR:
                os.mkdir(self.path(name))
            elif content == FIFO:
                os.mkfifo(self.path(name))
            elif isinstance(content, tuple):
                os.symlink(content[1], self.path(name))
            else:
                self.write(name, content)

    def snapshot(self):
        """Every name in the scratch folder with what it is, its content and its
        modification time; nothing here opens a FIFO."""
        shot = {}
        for name in os.listdir(self.dir):
            st = os.lstat(self.path(name))
            if stat.S_ISREG(st.st_mode):
                what = self.read(name)
            elif stat.S_ISLNK(st.st_mode):
                what = ("link", os.readlink(self.path(name)))
            else:
                what = stat.S_IFMT(st.st_mode)
            shot[name] = (what, st.st_mtime_ns)
        return shot

    def vorn_unchanged(self, *args):
        """Runs vorn; fails unless the scratch folder is exactly as before."""
        before = self.snapshot()
        result = self.vorn(*args, timeout=60)
        self.assertEqual(self.snapshot(), before, "check mode touched a file")
        return result

    def run_table(self, cases, base):
        for what, files, args, status, out, err in cases:
            if WINDOWS and any(v == FIFO or isinstance(v, tuple) for v in files.values()):
                continue  # FIFOs and symbolic links: Linux's own
            with self.subTest(what):
                self.clear()
                self.lay({**base, **files})
                self.assertEqual(self.vorn_unchanged(*args), (status, out, err))

    def test_which_digest_files_and_which_forms_match(self):
        ok, no_file = b"a.iso: OK\n", b"a.iso: no digest file\n"

        def failed(labels):
            return b"a.iso: FAILED (" + labels + b")\n"

        c = ["-c", "a.iso"]
        cases = [
            # (what, digest files over GOOD (None: absent), arguments, status, stdout, stderr)
            ("all three match", {}, c, 0, ok, b""),
            ("md5 differs", {"a.iso.md5": own(OTHER)}, c, 4, failed(b"md5"), b""),
            ("md4 and sha1 differ", {"a.iso.md4": own(OTHER), "a.iso.sha1": own(OTHER_SHA1)},
             c, 4, failed(b"md4, sha1"), b""),
            ("all three differ",
             {"a.iso.md5": own(OTHER), "a.iso.md4": own(OTHER), "a.iso.sha1": own(OTHER_SHA1)},
             c, 4, failed(b"md5, md4, sha1"), b""),
            ("only .sha1 there", {"a.iso.md5": None, "a.iso.md4": None}, c, 0, ok, b""),
            ("only .md4 there, wrong", {"a.iso.md5": None, "a.iso.sha1": None,
                                        "a.iso.md4": own(OTHER)}, c, 4, failed(b"md4"), b""),
            ("-5 skips a wrong .sha1", {"a.iso.sha1": own(OTHER_SHA1)}, ["-c5", "a.iso"], 0, ok,
             b""),
            ("-1 includes it", {"a.iso.sha1": own(OTHER_SHA1)}, ["-c", "-1", "a.iso"], 4,
             failed(b"sha1"), b""),
            ("-54 with only .sha1 there", {"a.iso.md5": None, "a.iso.md4": None},
             ["-54c", "a.iso"], 2, no_file, b""),
            ("-2: ed2k has no digest file", {}, ["-2c", "a.iso"], 2, no_file, b""),
            # A .sha256 file is checked where it exists, in the order of the digests.
            ("a .sha256 beside the others", {"a.iso.sha256": own(S2)}, c, 0, ok, b""),
            ("only .sha256 there", {"a.iso.md5": None, "a.iso.md4": None, "a.iso.sha1": None,
                                    "a.iso.sha256": own(S2)}, c, 0, ok, b""),
            ("md4 and sha256 differ",
             {"a.iso.md4": own(OTHER), "a.iso.sha256": own(OTHER_SHA256)}, c, 4,
             failed(b"md4, sha256"), b""),
            ("-6: only the .sha256 file", {"a.iso.md5": own(OTHER), "a.iso.sha256": own(S2)},
             ["-c6", "a.iso"], 0, ok, b""),
            ("-6 without a .sha256 file", {}, ["-6c", "a.iso"], 2, no_file, b""),
            ("-16: sha1 and sha256", {"a.iso.sha256": own(OTHER_SHA256)}, ["-c", "-16", "a.iso"],
             4, failed(b"sha256"), b""),
            ("sha256sum's line", {"a.iso.sha256": own(S2 + "  a.iso")}, c, 0, ok, b""),
            ("64 digits in a .sha1", {"a.iso.sha1": own(S2)}, c, 4, failed(b"sha1"), b""),
            ("63 digits in a .sha256", {"a.iso.sha256": own(S2[:63])}, c, 4, failed(b"sha256"),
             b""),
            ("40 digits in a .sha256", {"a.iso.sha256": own(S1)}, c, 4, failed(b"sha256"), b""),
            # Forms that match.
            ("upper-case hex", {"a.iso.md5": own(M5.upper()), "a.iso.sha1": own(S1.upper())},
             c, 0, ok, b""),
            ("mixed case", {"a.iso.md5": own(M5[:16] + M5[16:].upper())}, c, 0, ok, b""),
            ("CRLF", {"a.iso.md5": M5.encode() + b"\r\n", "a.iso.sha1": S1.encode() + b"\r\n"},
             c, 0, ok, b""),
            ("no final line feed", {"a.iso.md5": M5.encode(), "a.iso.sha1": S1.encode()}, c,
             0, ok, b""),
            ("HEX  NAME", {"a.iso.md5": own(M5 + "  a.iso"), "a.iso.sha1": own(S1 + "  a.iso")},
             c, 0, ok, b""),
            ("HEX *NAME, CRLF", {"a.iso.md4": (M4 + " *a.iso\r\n").encode()}, c, 0, ok, b""),
            ("HEX, tab, anything, more lines", {"a.iso.md5": own(M5 + "\tx y\r\nz")}, c, 0,
             ok, b""),
            # Forms that do not.
            ("empty", {"a.iso.md5": b""}, c, 4, failed(b"md5"), b""),
            ("words", {"a.iso.md5": b"not a digest\n"}, c, 4, failed(b"md5"), b""),
            ("31 digits", {"a.iso.md5": own(M5[:31])}, c, 4, failed(b"md5"), b""),
            ("33 digits", {"a.iso.md5": own(M5 + "0")}, c, 4, failed(b"md5"), b""),
            ("40 digits in a .md5", {"a.iso.md5": own(M5 + S1[:8])}, c, 4, failed(b"md5"), b""),
            ("32 digits in a .sha1", {"a.iso.sha1": own(S1[:32])}, c, 4, failed(b"sha1"), b""),
            ("on the second line", {"a.iso.md5": b"\n" + own(M5)}, c, 4, failed(b"md5"), b""),
            ("a blank first", {"a.iso.md5": own(" " + M5)}, c, 4, failed(b"md5"), b""),
            ("a comma after", {"a.iso.md5": own(M5 + ",")}, c, 4, failed(b"md5"), b""),
            ("a carriage return with no line feed", {"a.iso.md5": M5.encode() + b"\r"}, c, 4,
             failed(b"md5"), b""),
            # Digest files that are not plain files.
            ("through a link", {"a.iso.md5": ("link", "elsewhere"), "elsewhere": own(M5)}, c,
             0, ok, b""),
            ("a dangling link is no digest file",
             {"a.iso.md5": ("link", "nowhere"), "a.iso.md4": None, "a.iso.sha1": None}, c, 2,
             no_file, b""),
            ("a folder: cannot be read, the others are checked",
             {"a.iso.md5": DIR, "a.iso.sha1": own(OTHER_SHA1)}, c, 4, failed(b"md5, sha1"),
             cannot_read("a.iso.md5", NOT_REGULAR)),
            ("a FIFO, never waited on", {"a.iso.sha1": FIFO}, c, 4, failed(b"sha1"),
             cannot_read("a.iso.sha1", NOT_REGULAR)),
            ("all that exist cannot be read",
             {"a.iso.md5": DIR, "a.iso.md4": DIR, "a.iso.sha1": None}, c, 4, failed(b"md5, md4"),
             cannot_read("a.iso.md5", NOT_REGULAR) +
             cannot_read("a.iso.md4", NOT_REGULAR)),
        ]
        cases = [(what, good_but(files), *rest) for what, files, *rest in cases]
        self.run_table(cases, {"a.iso": DATA})

    @staticmethod
    def blocked_on_fifo(pid):
        """Whether the process waits in its open of a FIFO for a reader."""
        try:
            with open(f"/proc/{pid}/wchan") as f:
                return f.read() == "wait_for_partner"
        except OSError:
            return False

    @unittest.skipIf(WINDOWS, "FIFOs and Linux devices")
    def test_a_fifo_or_a_device_as_digest_file_is_never_opened(self):
        self.lay({"a.iso": DATA, "w.fifo": FIFO, "a.iso.md5": ("link", "w.fifo"),
                  "a.iso.md4": ("link", "/dev/null"), "a.iso.sha1": GOOD["a.iso.sha1"]})
        # A writer blocked on the FIFO until a reader opens it.
        writer = subprocess.Popen([sys.executable, "-c", "open('w.fifo', 'wb')"], cwd=self.dir)
        self.addCleanup(writer.wait)
        self.addCleanup(lambda: os.close(os.open(self.path("w.fifo"), os.O_RDONLY | os.O_NONBLOCK)))
        deadline = time.monotonic() + 30
        while not self.blocked_on_fifo(writer.pid):
            self.assertLess(time.monotonic(), deadline, "the writer never blocked on the FIFO")
            time.sleep(0.01)
        self.assertEqual(self.vorn_unchanged("-c", "a.iso"),
                         (4, b"a.iso: FAILED (md5, md4)\n",
                          cannot_read("a.iso.md5", NOT_REGULAR) + cannot_read("a.iso.md4", NOT_REGULAR)))
        with self.assertRaises(subprocess.TimeoutExpired, msg="the FIFO was opened"):
            writer.wait(timeout=0.5)

    def test_names_statuses_and_list_files(self):
        odd = b"a b\t(c)\xff.iso"  # printed byte for byte
        fifo_size = (b"vorn (in GetFileSize): " + os.strerror(errno.ESPIPE).encode() + b"\n")
        base = {"a.iso": DATA, **GOOD, "bad.iso": DATA, "bad.iso.md4": own(OTHER),
                "none.iso": DATA, "gone.iso.md5": own(M5),
                "list": b"a.iso\r\nbad.iso\nnone.iso\ngone.iso\na.iso"}
        cases = [
            ("no digest file: not read", {}, ["-c", "none.iso"], 2, b"none.iso: no digest file\n",
             b""),
            ("a missing input beside digest files", {}, ["-c", "gone.iso"], 2, b"",
             CREATE_FILE_ENOENT),
            ("an input without a size", {"pipe.iso": FIFO, "pipe.iso.md5": own(M5)},
             ["-c", "pipe.iso"], 8, b"", fifo_size),
            ("several names, statuses summed",
             {}, ["-c", "a.iso", "bad.iso", "none.iso", "gone.iso"], 8,
             b"a.iso: OK\nbad.iso: FAILED (md4)\nnone.iso: no digest file\n",
             CREATE_FILE_ENOENT),
            ("a list file", {}, ["-cf", "list"], 8,
             b"a.iso: OK\nbad.iso: FAILED (md4)\nnone.iso: no digest file\na.iso: OK\n",
             CREATE_FILE_ENOENT),
            ("the sum is capped", {}, ["-c"] + ["bad.iso"] * 64, 255,
             b"bad.iso: FAILED (md4)\n" * 64, b""),
        ]
        self.run_table(cases, base)
        with self.subTest("a name printed as given"):
            if WINDOWS:
                self.skipTest("a tab and a byte that is no ASCII: no Windows name")
            self.clear()
            self.lay({os.fsdecode(odd): DATA, os.fsdecode(odd + b".md5"): own(OTHER)})
            self.assertEqual(self.vorn_unchanged(b"-c", odd), (4, odd + b": FAILED (md5)\n", b""))
        with self.subTest("-t"):
            self.clear()
            self.lay({"a.iso": DATA, **GOOD})
            status, out, err = self.vorn_unchanged("-ct", "a.iso")
            self.assertEqual((status, out), (0, b"a.iso: OK\n"))
            self.assertIsNotNone(TIMING_LINES.fullmatch(err), err)

    def test_printing_modes_are_refused(self):
        self.lay({"a.iso": DATA, **GOOD})
        for args in (["-co"], ["-cO"], ["-cOO"], ["-oc"], ["-Oc"], ["-c", "-o"], ["-o", "-c"],
                     ["-O", "-5c"], ["-c", "-tO"]):
            with self.subTest(args=args):
                self.assertEqual(self.vorn_unchanged(*args, "a.iso"), (1, b"", USAGE))
        # After "--", -o is a name.
        self.assertEqual(self.vorn_unchanged("-c", "--", "-o"), (2, b"", CREATE_FILE_ENOENT))

    def test_round_trip_across_a_block_boundary(self):
        # One block and one byte; and one byte after the end of a read, so that it comes
        # in a read of its own (reads grow to the block size).
        for size in (BLOCK_SIZE + 1, READ_ENDS[5] + 1):
            with self.subTest(size=size):
                self.clear()
                data = pattern(size)
                self.write("big.iso", data)
                self.assertEqual(self.vorn("big.iso"), (0, b"", b""))
                self.assertEqual(self.vorn("-6", "big.iso"), (0, b"", b""))
                self.assert_digest_files("big.iso", data)
                self.assertEqual(self.vorn_unchanged("-c", "big.iso"), (0, b"big.iso: OK\n", b""))
                with open(self.path("big.iso"), "r+b") as f:
                    f.seek(size - 1)
                    f.write(bytes([data[-1] ^ 1]))
                self.assertEqual(self.vorn_unchanged("-c", "big.iso"),
                                 (4, b"big.iso: FAILED (md5, md4, sha1, sha256)\n", b""))

    def test_digest_files_written_by_sha256sum(self):
        data = pattern(BLOCK_SIZE + 1)
        self.write("a.iso", data)
        for what, args in (("text", []), ("binary", ["-b"])):
            with self.subTest(what):
                out = subprocess.run(["sha256sum", *args, "a.iso"], cwd=self.dir,
                                     capture_output=True, check=True).stdout
                self.write("a.iso.sha256", out)
                self.assertEqual(self.vorn_unchanged("-c", "a.iso"), (0, b"a.iso: OK\n", b""))
                self.write("a.iso.sha256", (b"1" if out[:1] == b"0" else b"0") + out[1:])
                self.assertEqual(self.vorn_unchanged("-c", "a.iso"),
                                 (4, b"a.iso: FAILED (sha256)\n", b""))

if __name__ == "__main__":
    unittest.main()
