"""What a run leaves in the page cache: no more of a file than before it. A file wholly in
the cache is read from it and stays there; one that is not stays out; one partly cached
keeps what it had and gains nothing. Asked with mincore(2), page by page."""

import mmap
import os
import unittest

from harness import WINDOWS, VornCase, drop_from_cache, md5_hex, pattern, resident_pages

SIZE = 3 * 1024 * 1024 + 5  # several reads, and a last page that is partly file
PAGES = (SIZE + mmap.PAGESIZE - 1) // mmap.PAGESIZE


@unittest.skipIf(WINDOWS, "Wine reads through the Linux page cache: its uncached reads are not")
class PageCache(VornCase):
    def prepare(self, name, cached_bytes):
        """A file of SIZE bytes of which the first `cached_bytes` are in the page cache."""
        self.write(name, pattern(SIZE))
        drop_from_cache(self.path(name))
        fd = os.open(self.path(name), os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_RANDOM)  # no read-ahead past the bytes read
            os.pread(fd, cached_bytes, 0)
        finally:
            os.close(fd)
        return resident_pages(self.path(name))

    def test_a_run_adds_nothing_to_the_cache_and_drops_nothing(self):
        cases = [("wholly cached", SIZE, PAGES), ("not cached", 0, 0),
                 ("first MiB cached", 1024 * 1024, None)]
        # Printed, and with digest files, whose first block is read while they are made ready.
        for what, cached_bytes, expected_before in cases:
            for writes_files in (False, True):
                with self.subTest(what, writes_files=writes_files):
                    name = what.replace(" ", "_") + ".bin"
                    before = self.prepare(name, cached_bytes)
                    if expected_before is not None and before != expected_before:
                        self.skipTest(f"the page cache does not follow advice here ({before} of "
                                      f"{PAGES} pages cached, {expected_before} wanted)")
                    if writes_files:
                        self.assertEqual(self.vorn(name), (0, b"", b""))
                        self.assert_digest_files(name, pattern(SIZE))
                    else:
                        self.assertEqual(self.vorn("-o5", name),
                                         (0, md5_hex(pattern(SIZE)).encode() + b"\n", b""))
                    self.assertEqual(resident_pages(self.path(name)), before)


if __name__ == "__main__":
    unittest.main()
