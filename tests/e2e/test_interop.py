"""Interoperability: the printed lines and the digest files are checked by coreutils'
md5sum, sha1sum and sha256sum, the install target lays out bin/ and the man page, and the man page
renders without warnings and shows what the binary prints."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import BLOCK_SIZE, SANITIZED, WINDOWS, VornCase, pattern, windows_can_name

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MAN_PAGE = os.path.join(SOURCE_DIR, "man", "vorn.1")

# Names that a checker must read back exactly: blanks, parentheses, a backslash, an equals sign.
FILES = {
    "abc.txt": b"abc",
    "two words.bin": pattern(1000),
    "  leading blanks": b"x",
    "paren (1) = x.dat": b"",
    "back\\slash": b"\n",
    "over one block.bin": pattern(BLOCK_SIZE + 1),
}
if WINDOWS:
    FILES = {name: data for name, data in FILES.items() if windows_can_name(name)}


def check(tool, lines, cwd):
    """Runs `tool --strict -c` on the given checksum lines; returns (status, stdout lines)."""
    p = subprocess.run([tool, "--strict", "-c"], input=lines, cwd=cwd, capture_output=True)
    return p.returncode, p.stdout.decode().splitlines()


class PrintedLinesCheck(VornCase):
    def setUp(self):
        super().setUp()
        for name, data in FILES.items():
            self.write(name, data)

    def test_tagged_lines_pass_the_checkers_and_catch_a_change(self):
        cases = [
            # (switches, lines kept from the output, checker)
            (["-OO"], b"MD5 (", "md5sum"),
            (["-OO"], b"SHA1 (", "sha1sum"),
            (["-OO", "-5"], None, "md5sum"),
            (["-O", "-1", "-O"], None, "sha1sum"),
            (["-OO", "-56"], b"SHA256 (", "sha256sum"),
            (["-6OO"], None, "sha256sum"),
        ]
        names = list(FILES)
        for switches, keep, tool in cases:
            with self.subTest(switches=switches, tool=tool):
                status, out, err = self.vorn(*switches, *names)
                self.assertEqual((status, err), (0, b""))
                lines = out.splitlines(keepends=True)
                if keep is not None:
                    lines = [line for line in lines if line.startswith(keep)]
                self.assertEqual(len(lines), len(names))
                sums = b"".join(lines)
                self.assertEqual(check(tool, sums, self.dir), (0, [n + ": OK" for n in names]))

                changed = "two words.bin"
                original = self.read(changed)
                self.write(changed, original + b"!")
                try:
                    status, report = check(tool, sums, self.dir)
                finally:
                    self.write(changed, original)
                self.assertNotEqual(status, 0)
                self.assertIn(changed + ": FAILED", report)
                self.assertIn("abc.txt: OK", report)


class DigestFileCheck(VornCase):
    # The line that the man page shows for checking one digest file later.
    SHELL_CHECK = 'echo "$(cat "$1$2")  $1" | $3 -c'

    def test_digest_files_check_with_a_two_blank_line(self):
        names = ["abc.txt", "two words.bin", "over one block.bin"]
        for name in names:
            self.write(name, FILES[name])
        self.assertEqual(self.vorn(*names), (0, b"", b""))
        self.assertEqual(self.vorn("-6", *names), (0, b"", b""))
        for suffix, tool in [(".md5", "md5sum"), (".sha1", "sha1sum"), (".sha256", "sha256sum")]:
            for name in names:
                with self.subTest(name=name, tool=tool):
                    p = subprocess.run(["sh", "-c", self.SHELL_CHECK, "sh", name, suffix, tool],
                                       cwd=self.dir, capture_output=True)
                    self.assertEqual((p.returncode, p.stdout), (0, (name + ": OK\n").encode()))
        # The check has teeth: a digest file no longer matches a changed input.
        self.write("abc.txt", b"abd")
        p = subprocess.run(["sh", "-c", self.SHELL_CHECK, "sh", "abc.txt", ".md5", "md5sum"],
                           cwd=self.dir, capture_output=True)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn(b"abc.txt: FAILED", p.stdout)


@unittest.skipIf(SANITIZED, "installs a plain release build; the unsanitized run covers it")
@unittest.skipIf(WINDOWS, "builds and installs the Linux binary; the Linux run covers it")
class InstallTree(unittest.TestCase):
    """Configures, builds and installs the sources the way the README shows, into a
    temporary prefix, once for the class."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vorn-install-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        build = os.path.join(cls.tmp, "build")
        jobs = str(min(2, os.cpu_count() or 1))
        for cmd in (["cmake", "-S", SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DVORN_TESTS=OFF"],
                    ["cmake", "--build", build, "-j", jobs],
                    ["cmake", "--install", build, "--prefix", cls.prefix]):
            p = subprocess.run(cmd, capture_output=True, timeout=600)
            if p.returncode != 0:
                shutil.rmtree(cls.tmp, ignore_errors=True)
                raise AssertionError("%s failed:\n%s%s" % (" ".join(cmd), p.stdout.decode(),
                                                           p.stderr.decode()))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_installed_binary_runs(self):
        binary = self.installed("bin", "vorn")
        self.assertTrue(os.access(binary, os.X_OK))
        work = tempfile.mkdtemp(prefix="vorn-installed-", dir=self.tmp)
        with open(os.path.join(work, "abc.txt"), "wb") as f:
            f.write(b"abc")
        p = subprocess.run([binary, "-OO", "-5", "-1", "abc.txt"], cwd=work, capture_output=True)
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (0, b"MD5 (abc.txt) = 900150983cd24fb0d6963f7d28e17f72\n"
                             b"SHA1 (abc.txt) = a9993e364706816aba3e25717850c26c9cd0d89d\n", b""))
        p = subprocess.run([binary, "-h"], capture_output=True)
        self.assertEqual((p.returncode, p.stdout), (1, b""))
        self.assertIn(b"Usage: vorn", p.stderr)

    def test_man_page_is_installed_where_man_looks(self):
        page = self.installed("share", "man", "man1", "vorn.1")
        with open(page, "rb") as installed, open(MAN_PAGE, "rb") as source:
            self.assertEqual(installed.read(), source.read())
        if shutil.which("man") is None:
            self.skipTest("man is not installed: the lookup by name cannot be tried")
        p = subprocess.run(["man", "-M", self.installed("share", "man"), "-w", "vorn"],
                           capture_output=True)
        self.assertEqual((p.returncode, p.stdout.decode().strip()), (0, page))


def collapse(text):
    return re.sub(r"\s+", " ", text).strip()


@unittest.skipIf(shutil.which("groff") is None, "groff is not installed (Debian: groff-base)")
class ManPage(VornCase):
    def render(self, *args, env=None):
        p = subprocess.run(["groff", "-ww", "-man", *args, MAN_PAGE], capture_output=True, env=env)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def test_renders_without_warnings(self):
        # The default device and the terminal devices that man uses, at the usual widths.
        cases = [["-z"], ["-z", "-Tutf8"], ["-z", "-Tascii", "-rLL=65n"], ["-z", "-Tutf8", "-rLL=100n"]]
        for args in cases:
            with self.subTest(args=args):
                self.assertEqual(self.render(*args), (0, "", ""))
        if shutil.which("man") is None:
            return
        env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0")
        p = subprocess.run(["man", "--warnings", "-l", MAN_PAGE], capture_output=True, env=env)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertIn(b"VORN(1)", p.stdout)

    def test_worked_example_matches_the_binary(self):
        # Plain text without overstriking, so that it compares with the binary's output.
        status, text, err = self.render("-Tascii", "-P-cbou")
        self.assertEqual((status, err), (0, ""))
        shown = {collapse(line) for line in text.splitlines()}
        self.write("abc.txt", b"abc")
        for switches in (["-o"], ["-O"], ["-OO"], ["-L"]):
            status, out, err = self.vorn(*switches, "abc.txt")
            self.assertEqual((status, err), (0, b""))
            for line in out.decode().splitlines():
                if line:
                    with self.subTest(switches=switches, line=line):
                        self.assertIn(collapse(line), shown)
        self.assertEqual(self.vorn("abc.txt"), (0, b"", b""))
        # The digest list example: its list, and each check's lines.
        self.write("empty.txt", b"")
        status, sums, err = self.vorn("-OO", "abc.txt", "empty.txt")
        self.write("SUMS", sums)
        self.write("abc.txt", b"abd")
        self.write("MD5SUMS", b"d41d8cd98f00b204e9800998ecf8427e  empty.txt\n"
                              b"0123456789abcdef0123456789abcdef  other.iso\n")
        runs = [(["-cf", "SUMS"], 4), (["-cqf", "SUMS"], 4), (["-cif", "MD5SUMS"], 0)]
        for args, expected_status in runs:
            status, out, err = self.vorn(*args)
            self.assertEqual((status, err), (expected_status, b""))
            for line in (sums + out).decode().splitlines():
                with self.subTest(args=args, line=line):
                    self.assertIn(collapse(line), shown)
        self.write("abc.txt", b"abc")
        self.assertEqual(self.vorn("-6", "abc.txt"), (0, b"", b""))
        for suffix in (".md5", ".md4", ".sha1", ".sha256"):
            content = self.read("abc.txt" + suffix).decode()
            with self.subTest(digest_file=suffix):
                self.assertIn(collapse("abc.txt%s: %s\\n" % (suffix, content.rstrip("\n"))),
                              shown)


if __name__ == "__main__":
    unittest.main()
