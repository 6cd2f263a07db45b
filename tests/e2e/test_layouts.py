"""The worked example in every output mode, byte for byte, and the digest files."""

import unittest

from harness import VornCase

MD5 = b"900150983cd24fb0d6963f7d28e17f72"
MD4 = b"a448017aaf21d8525fc10ae87aa6729d"
SHA1 = b"a9993e364706816aba3e25717850c26c9cd0d89d"


class WorkedExample(VornCase):
    def setUp(self):
        super().setUp()
        self.write("abc.txt", b"abc")

    def test_default_mode_writes_the_three_files_and_prints_nothing(self):
        self.assertEqual(self.vorn("abc.txt"), (0, b"", b""))
        self.assertEqual(self.read("abc.txt.md5"), MD5 + b"\n")
        self.assertEqual(self.read("abc.txt.md4"), MD4 + b"\n")
        self.assertEqual(self.read("abc.txt.sha1"), SHA1 + b"\n")
        self.assertFalse(self.exists("abc.txt.ed2k"))

    def test_printing_modes(self):
        cases = [
            (["-o"], MD5 + b"\n" + MD4 + b"\n" + SHA1 + b"\n" + MD4 + b"\n"),
            (["-O"], b'"abc.txt"\t3\nmd5: ' + MD5 + b"\nmd4: " + MD4 + b"\nsha1: " + SHA1 +
             b"\ned2k: " + MD4 + b"\n\n"),
            (["-OO"], b"MD5 (abc.txt) = " + MD5 + b"\nMD4 (abc.txt) = " + MD4 +
             b"\nSHA1 (abc.txt) = " + SHA1 + b"\nED2K (abc.txt) = " + MD4 + b"\n"),
            (["-1", "-O"], b'"abc.txt"\t3\nsha1: ' + SHA1 + b"\n\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.vorn(*args, "abc.txt"), (0, expected, b""))
                self.assertFalse(self.exists("abc.txt.md5"))


if __name__ == "__main__":
    unittest.main()
