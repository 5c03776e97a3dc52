"""The built program run as a process on real files."""
import os
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("VORMAKEL", "vormakel")


class Smoke(unittest.TestCase):
    def test_runs(self):
        with tempfile.TemporaryDirectory() as d:
            r = subprocess.run([PROGRAM], cwd=d, capture_output=True)
            self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    unittest.main()
