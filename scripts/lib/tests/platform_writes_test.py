#!/usr/bin/env python3
"""platform-writes.py on small request logs: posted results and object puts are found after
the skipped lines, reads and other posts are not."""
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "platform-writes.py"


def line(method, path):
    return json.dumps({"scheme": "http", "method": method, "path": path, "query": {},
                       "headers": {}}) + "\n"


class PlatformWrites(unittest.TestCase):
    def run_on(self, lines, skip):
        with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as log:
            log.writelines(lines)
        done = subprocess.run([sys.executable, str(SCRIPT), log.name, str(skip)],
                              capture_output=True, text=True)
        pathlib.Path(log.name).unlink()
        return done.returncode, done.stdout.split("\n")[:-1]

    def test_writes_after_the_skipped_lines_are_listed(self):
        online = [line("POST", "/mark/api/scanner/create_scan_result_batch"),
                  line("PUT", "/varn-dev/scan/1_1.png")]
        local = [line("GET", "/mark/api/scanner/list_template_edit_courses/e-1"),
                 line("POST", "/mark/api/scanner/check_exist"), "not json\n"]
        cases = [
            (online + local, 2, 0, []),
            (online + local + online, 2, 1,
             ["POST /mark/api/scanner/create_scan_result_batch", "PUT /varn-dev/scan/1_1.png"]),
            (online, 0, 1, ["POST /mark/api/scanner/create_scan_result_batch",
                            "PUT /varn-dev/scan/1_1.png"]),
        ]
        for lines, skip, status, listed in cases:
            with self.subTest(skip=skip, lines=len(lines)):
                self.assertEqual(self.run_on(lines, skip), (status, listed))


if __name__ == "__main__":
    unittest.main()
