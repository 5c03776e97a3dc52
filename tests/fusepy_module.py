"""fusepy, for the FUSE servers of the tests (blocking_fs, lock_forwarding_fs):
Debian's python3-fusepy (module fusepy), or the module fuse elsewhere.

fusepy chooses its layout of struct stat by the kernel's machine name: a
32-bit x86 Python on a 64-bit kernel (an i386 root) is told x86_64 and would
hand FUSE the 64-bit layout, every size and link count wrong. The layout is
this process's, so the name is made to say so before fusepy is loaded.
"""
import platform
import struct

if struct.calcsize("P") == 4 and platform.machine() == "x86_64":
    platform.machine = lambda: "i686"

try:
    import fusepy as fuse
except ImportError:
    import fuse

__all__ = ["fuse"]
