"""List files (-f): line ends, empty and over-long lines, list files that cannot be read,
and several list files in turn. Every input holds the same bytes, so the name in each
printed line shows which names reached the job, and in which order."""

import os
import unittest

from harness import WINDOWS, VornCase, md5_hex, windows_can_name

DATA = b"abc"
INPUTS = ["a.bin", "b.bin", "c.bin", "sp.bin ", "cr.bin\r"]
LINE_MAX = 16383  # the most characters one list-file read takes
ENOENT = b"vorn (in CreateFile): No such file or directory\n"
TOO_LONG = b"vorn (in CreateFile): File name too long\n"


def lines_for(names):
    return b"".join(b"MD5 (" + n.encode() + b") = " + md5_hex(DATA).encode() + b"\n"
                    for n in names)


class ListFiles(VornCase):
    def setUp(self):
        super().setUp()
        self.lay_inputs()

    def lay_inputs(self):
        self.clear()
        for name in INPUTS:
            self.write(name, DATA)

    def check(self, cases):
        for what, lists, args, status, digested, err in cases:
            if WINDOWS and not all(windows_can_name(n) for n in digested):
                continue  # names that Win32 cannot open as they stand (a CR, a trailing blank)
            with self.subTest(what):
                self.lay_inputs()
                for name, content in lists.items():
                    if content is None:
                        os.mkdir(self.path(name))
                    else:
                        self.write(name, content)
                self.assertEqual(self.vorn("-5OO", "-f", *args),
                                 (status, lines_for(digested), err))
                self.assertEqual(self.listing(), sorted(INPUTS + list(lists)))

    def test_lines(self):
        self.check([
            ("LF, CRLF and a last line without LF",
             {"x.lst": b"a.bin\r\nb.bin\nc.bin"}, ["x.lst"], 0, ["a.bin", "b.bin", "c.bin"], b""),
            ("a blank and a carriage return without LF stay in the name",
             {"x.lst": b"sp.bin \ncr.bin\r"}, ["x.lst"], 0, ["sp.bin ", "cr.bin\r"], b""),
            ("empty lines are empty names",
             {"x.lst": b"a.bin\n\n\r\nb.bin\n"}, ["x.lst"], 4, ["a.bin", "b.bin"], ENOENT * 2),
            ("a UTF-8 byte-order mark at the start is no part of the first name",
             {"x.lst": b"\xef\xbb\xbfa.bin\r\nb.bin\n"}, ["x.lst"], 0, ["a.bin", "b.bin"], b""),
            ("... in each list file, and only at its start",
             {"x.lst": b"\xef\xbb\xbfa.bin\n", "y.lst": b"\xef\xbb\xbfb.bin\n\xef\xbb\xbfc.bin\n"},
             ["x.lst", "y.lst"], 2, ["a.bin", "b.bin"], ENOENT),
        ])

    def test_long_lines_come_in_pieces(self):
        y = b"y" * LINE_MAX
        self.check([
            ("the longest line that fits one read",
             {"x.lst": y[:-1] + b"\na.bin\n"}, ["x.lst"], 2, ["a.bin"], TOO_LONG),
            ("one character more: the rest is a name of its own",
             {"x.lst": y + b"a.bin\n"}, ["x.lst"], 2, ["a.bin"], TOO_LONG),
            ("a line feed left over is an empty name",
             {"x.lst": y + b"\na.bin\n"}, ["x.lst"], 4, ["a.bin"], TOO_LONG + ENOENT),
            ("three pieces",
             {"x.lst": y + y + b"b.bin\na.bin"}, ["x.lst"], 4, ["b.bin", "a.bin"], TOO_LONG * 2),
        ])

    def test_list_files_in_turn_and_the_walk_ending_early(self):
        self.check([
            ("several list files in order",
             {"x.lst": b"b.bin\na.bin\n", "y.lst": b"c.bin\na.bin\n"}, ["x.lst", "y.lst"], 0,
             ["b.bin", "a.bin", "c.bin", "a.bin"], b""),
            ("a missing list file ends the walk and adds 2",
             {"x.lst": b"a.bin\n"}, ["missing.lst", "x.lst"], 2, [],
             b"missing.lst: No such file or directory\n"),
            ("... keeping the statuses so far",
             {"x.lst": b"a.bin\nnone.bin\n", "y.lst": b"b.bin\n"}, ["x.lst", "missing.lst", "y.lst"],
             4, ["a.bin"], ENOENT + b"missing.lst: No such file or directory\n"),
            ("a directory as list file ends the walk",
             {"d.lst": None, "x.lst": b"a.bin\n"}, ["d.lst", "x.lst"], 2, [],
             b"d.lst: " + (b"Permission denied" if WINDOWS else b"Is a directory") + b"\n"),
        ])

    def test_a_line_holding_a_nul_byte_is_skipped_with_a_word(self):
        nul = b"vorn: x.lst: a line holds a NUL byte (use -0 for NUL-separated lists)\n"
        self.check([
            ("the whole line, not only what follows the NUL",
             {"x.lst": b"a.bin\0b.bin\nc.bin\n"}, ["x.lst"], 2, ["c.bin"], nul),
            ("each such line, and a last one without a line feed",
             {"x.lst": b"\0\na.bin\nb.bin\0"}, ["x.lst"], 4, ["a.bin"], nul * 2),
        ])

    def test_nul_separated_lists(self):
        for what, content, status, digested, err in [
            ("names whole: no line feed, carriage return or blank is taken off, empty ones passed over",
             b"a.bin\0\0cr.bin\r\0sp.bin \0", 0, ["a.bin", "cr.bin\r", "sp.bin "], b""),
            ("a last name without a NUL", b"b.bin\0c.bin", 0, ["b.bin", "c.bin"], b""),
            ("no piece limit: an overlong name is one name",
             b"y" * (LINE_MAX + 1) + b"\0a.bin\0", 2, ["a.bin"], TOO_LONG),
            ("a line feed is part of a name", b"a.bin\nb.bin\0", 2, [],
             b"vorn (in CreateFile): Invalid argument\n" if WINDOWS else ENOENT),
        ]:
            if WINDOWS and not all(windows_can_name(n) for n in digested):
                continue
            with self.subTest(what):
                self.write("x.lst", content)
                self.assertEqual(self.vorn("-5OO0", "x.lst"), (status, lines_for(digested), err))
        # -0 alone makes the names list files, as -f does, and -0f is the same.
        self.write("x.lst", b"b.bin\0c.bin\0")
        self.write("y.lst", b"c.bin\0a.bin\0")
        self.assertEqual(self.vorn("-5OO0f", "x.lst", "y.lst")[:2],
                         (0, lines_for(["b.bin", "c.bin", "c.bin", "a.bin"])))

    def test_default_mode_names_the_digest_files_after_the_line(self):
        self.write("x.lst", b"a.bin\r\n")
        self.assertEqual(self.vorn("-f", "x.lst"), (0, b"", b""))
        self.assertEqual(self.listing(), sorted(INPUTS + ["a.bin.md4", "a.bin.md5", "a.bin.sha1",
                                                          "x.lst"]))


if __name__ == "__main__":
    unittest.main()
