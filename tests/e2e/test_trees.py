"""Runs over whole folders: vorn's own files (digest files beside their inputs, temporaries)
are no inputs of the digest and check modes, while the printing modes digest any file."""

import os
import unittest

from harness import VornCase, md5_hex

SUFFIXES = (".md5", ".md4", ".sha1")


def own_files(name):
    return [name + s for s in SUFFIXES]


class OwnFiles(VornCase):
    INPUTS = {"a.iso": b"abc", "b img": b"defg"}

    def setUp(self):
        super().setUp()
        for name, data in self.INPUTS.items():
            self.write(name, data)

    def test_a_second_run_over_everything_adds_no_file(self):
        self.assertEqual(self.vorn(*self.listing()), (0, b"", b""))
        once = {n: self.read(n) for n in self.listing()}
        self.assertEqual(sorted(once), sorted(list(self.INPUTS) + own_files("a.iso") +
                                              own_files("b img")))
        self.assertEqual(self.vorn(*self.listing()), (0, b"", b""))
        self.assertEqual({n: self.read(n) for n in self.listing()}, once)
        # Checking everything checks the inputs alone.
        self.assertEqual(self.vorn("-c", *self.listing()), (0, b"a.iso: OK\nb img: OK\n", b""))

    def test_which_names_are_passed_over(self):
        self.vorn("-5", "a.iso")
        self.write("orphan.md5", b"x")  # no input of that name: an input of its own
        os.mkdir(self.path("d"))
        self.write("d.md5", b"y")  # its name without the suffix is a folder, not a file
        self.write("a.iso.md5.vorn-tmp-77-0", b"z")  # a temporary left by a killed run
        names = ["a.iso", "a.iso.md5", "orphan.md5", "d.md5", "a.iso.md5.vorn-tmp-77-0"]
        digested = lambda *ns: b"".join(b"MD5 (%s) = %s\n" % (n.encode(), md5_hex(
            self.read(n)).encode()) for n in ns)
        # The printing modes digest every file they are given.
        self.assertEqual(self.vorn("-5OO", *names), (0, digested(*names), b""))
        self.assertEqual(self.vorn("-5c", *names),
                         (4, b"a.iso: OK\norphan.md5: no digest file\nd.md5: no digest file\n",
                          b""))
        self.assertEqual(self.vorn("-5", *names), (0, b"", b""))
        self.assertEqual(sorted(n for n in self.listing() if n.endswith(".md5.md5")),
                         ["d.md5.md5", "orphan.md5.md5"])
        # A list file's names go by the same rule.
        self.write("x.lst", "\n".join(names) + "\n")
        self.assertEqual(self.vorn("-5c", "-f", "x.lst")[:2],
                         (0, b"a.iso: OK\norphan.md5: OK\nd.md5: OK\n"))


if __name__ == "__main__":
    unittest.main()
