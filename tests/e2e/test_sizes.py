"""Digests of files whose lengths sit on the 64-byte block, the read and 16 MiB block
boundaries and the ed2k chunk boundaries, and of a large random file, in every output mode
and every selection, on one CPU, on two and on all, against the independent references
(SHA-256: coreutils' sha256sum)."""

import os
import random
import shutil
import tempfile
import unittest

from harness import (ALL_LABELS, BLOCK_SIZE, ED2K_CHUNK_SIZE, LABELS, READ_ENDS, SWITCH_OF,
                     VornCase, ed2k_hex, expected_group, md4_hex, md5_hex, pattern, sha1_hex,
                     sha256sum_hex)

FIRST_READ = READ_ENDS[0]
SIZES = [0, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129,
         FIRST_READ - 1, FIRST_READ, FIRST_READ + 1, READ_ENDS[8],
         BLOCK_SIZE - 1, BLOCK_SIZE, BLOCK_SIZE + 1, 2 * BLOCK_SIZE,
         ED2K_CHUNK_SIZE, ED2K_CHUNK_SIZE + 1, 2 * ED2K_CHUNK_SIZE]
RANDOM_SIZE = 40 * 1024 * 1024 + 12345
# Selection switches: every non-empty subset of the five digests.
SELECTIONS = ["-" + "".join(SWITCH_OF[k] for i, k in enumerate(ALL_LABELS) if mask >> i & 1)
              for mask in range(1, 32)]


def cpu_choices():
    """The CPU sets to run on: one, two (where there are) and all that this process has."""
    cpus = sorted(os.sched_getaffinity(0))
    choices = [("one CPU", {cpus[0]})]
    if len(cpus) > 1:
        choices.append(("two CPUs", set(cpus[:2])))
    if len(cpus) > 2:
        choices.append(("all CPUs", None))
    return choices


class BoundarySizes(VornCase):
    @classmethod
    def setUpClass(cls):
        # Every file is a prefix of one pattern; they are written and digested once for the
        # class and hard-linked into each test's folder.
        cls.store = tempfile.mkdtemp(prefix="vorn-e2e-sizes-")
        cls.addClassCleanup(shutil.rmtree, cls.store, ignore_errors=True)
        data = pattern(max(SIZES))
        files = [(f"f{n}.bin", data[:n]) for n in SIZES]
        files.append(("random.bin", random.Random(11).randbytes(RANDOM_SIZE)))
        cls.names = [name for name, _ in files]
        cls.refs = {}
        for name, part in files:
            with open(os.path.join(cls.store, name), "wb") as f:
                f.write(part)
            cls.refs[name] = {"md5": md5_hex(part), "md4": md4_hex(part),
                              "sha1": sha1_hex(part), "ed2k": ed2k_hex(part), "size": len(part)}
        paths = [os.path.join(cls.store, name) for name in cls.names]
        for name, digest in zip(cls.names, sha256sum_hex(paths).values()):
            cls.refs[name]["sha256"] = digest

    def setUp(self):
        super().setUp()
        self.link_files()

    def link_files(self):
        for name in self.names:
            os.link(os.path.join(self.store, name), self.path(name))

    def test_digest_files(self):
        # No selection: the three files; -6 alone: the .sha256 file alone.
        for args, labels in (([], ("md5", "md4", "sha1")), (["-6"], ("sha256",))):
            self.clear()
            self.link_files()
            self.assertEqual(self.vorn(*args, *self.names), (0, b"", b""))
            for name in self.names:
                with self.subTest(args=args, size=self.refs[name]["size"]):
                    for label in labels:
                        self.assertEqual(self.read(f"{name}.{label}"),
                                         self.refs[name][label].encode() + b"\n")
            self.assertEqual(len(self.listing()), (1 + len(labels)) * len(self.names))

    def test_printed_layouts(self):
        for switch in ("-o", "-O", "-OO"):
            for selection, labels in (("", LABELS), ("54162", ALL_LABELS)):
                with self.subTest(switch=switch, selection=selection):
                    expected = b"".join(
                        expected_group(switch, name, self.refs[name]["size"],
                                       [self.refs[name][k] for k in labels], labels)
                        for name in self.names)
                    self.assertEqual(self.vorn(switch + selection, *self.names),
                                     (0, expected, b""))
        self.assertEqual(len(self.listing()), len(self.names))

    def test_every_selection_on_one_two_and_all_cpus(self):
        # The digests are spread over the CPUs by selection; one CPU feeds them one by one.
        names = ["random.bin", f"f{FIRST_READ - 1}.bin", f"f{BLOCK_SIZE + 1}.bin"]
        for what, cpus in cpu_choices():
            on_cpus = {} if cpus is None else {"preexec_fn": lambda c=cpus: os.sched_setaffinity(0, c)}
            for selection in SELECTIONS:
                with self.subTest(cpus=what, selection=selection):
                    keys = [k for k in ALL_LABELS if SWITCH_OF[k] in selection]
                    expected = b"".join(
                        b"".join(f"{k.upper()} ({name}) = {self.refs[name][k]}\n".encode()
                                 for k in keys) for name in names)
                    self.assertEqual(self.vorn("-OO" + selection[1:], *names, **on_cpus),
                                     (0, expected, b""))
            with self.subTest(cpus=what, selection="default mode"):
                self.assertEqual(self.vorn(*names, **on_cpus), (0, b"", b""))
                for name in names:
                    for label in ("md5", "md4", "sha1"):
                        self.assertEqual(self.read(f"{name}.{label}"),
                                         self.refs[name][label].encode() + b"\n", name)

    def test_md4_and_ed2k_part_above_one_chunk(self):
        status, out, err = self.vorn("-o42", *self.names)
        self.assertEqual((status, err), (0, b""))
        lines = out.decode().splitlines()
        self.assertEqual(len(lines), 2 * len(self.names))
        for i, name in enumerate(self.names):
            size = self.refs[name]["size"]
            with self.subTest(size=size):
                # One chunk: ed2k is the MD4 of the data, whatever the reference says.
                self.assertEqual(lines[2 * i] == lines[2 * i + 1], size <= ED2K_CHUNK_SIZE)


if __name__ == "__main__":
    unittest.main()
