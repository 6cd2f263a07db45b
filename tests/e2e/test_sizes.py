"""Digests of files whose lengths sit on the 16 MiB block boundaries and the ed2k chunk
boundaries, in every output mode, against the independent references."""

import os
import shutil
import tempfile
import unittest

from harness import (BLOCK_SIZE, ED2K_CHUNK_SIZE, LABELS, VornCase, ed2k_hex, expected_group,
                     md4_hex, md5_hex, pattern, sha1_hex)

SIZES = [0, BLOCK_SIZE - 1, BLOCK_SIZE, BLOCK_SIZE + 1, 2 * BLOCK_SIZE,
         ED2K_CHUNK_SIZE, ED2K_CHUNK_SIZE + 1, 2 * ED2K_CHUNK_SIZE]


class BoundarySizes(VornCase):
    @classmethod
    def setUpClass(cls):
        # Every file is a prefix of one pattern; they are written and digested once for the
        # class and hard-linked into each test's folder.
        cls.store = tempfile.mkdtemp(prefix="vorn-e2e-sizes-")
        cls.addClassCleanup(shutil.rmtree, cls.store, ignore_errors=True)
        data = pattern(max(SIZES))
        cls.names = [f"f{n}.bin" for n in SIZES]
        cls.refs = {}
        for name, n in zip(cls.names, SIZES):
            part = data[:n]
            with open(os.path.join(cls.store, name), "wb") as f:
                f.write(part)
            cls.refs[name] = {"md5": md5_hex(part), "md4": md4_hex(part),
                              "sha1": sha1_hex(part), "ed2k": ed2k_hex(part), "size": n}

    def setUp(self):
        super().setUp()
        for name in self.names:
            os.link(os.path.join(self.store, name), self.path(name))

    def test_digest_files(self):
        self.assertEqual(self.vorn(*self.names), (0, b"", b""))
        for name in self.names:
            with self.subTest(size=self.refs[name]["size"]):
                for label in ("md5", "md4", "sha1"):
                    self.assertEqual(self.read(f"{name}.{label}"),
                                     self.refs[name][label].encode() + b"\n")
        self.assertEqual(len(self.listing()), 4 * len(self.names))

    def test_printed_layouts(self):
        for switch in ("-o", "-O", "-OO"):
            with self.subTest(switch=switch):
                expected = b"".join(
                    expected_group(switch, name, self.refs[name]["size"],
                                   [self.refs[name][k] for k in LABELS])
                    for name in self.names)
                self.assertEqual(self.vorn(switch, *self.names), (0, expected, b""))
        self.assertEqual(len(self.listing()), len(self.names))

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
