"""A FUSE file system whose reads wait: the helper of blocked_read_test.

    blocking_fs.py MOUNTPOINT CONTENT LOG

Serves, read-only, the bytes of the file CONTENT under two names: FIRST.CSV,
whose every read waits, and LATER.CSV, whose reads from the second 128 KB
on wait. A read that waits ends only when the kernel interrupts it (the
reader got a signal), and then fails with EINTR. Files are opened for
direct I/O, so that each read of the reader is one request here, never
read ahead. Each request is logged to LOG as one line: "read NAME OFFSET
SIZE" when it comes, "wait NAME OFFSET" before it waits, "interrupted NAME
OFFSET" when it ends so.

Needs fusepy (Debian's python3-fusepy, module fusepy; elsewhere fuse).
"""
import ctypes
import errno
import os
import stat
import sys
import threading
import time

from fusepy_module import fuse

LATER_FROM = 131072

libc = ctypes.CDLL(None, use_errno=True)


class BlockingFs(fuse.Operations):
    def __init__(self, content, log):
        with open(content, "rb") as f:
            self.bytes = f.read()
        self.log = open(log, "a", buffering=1)
        self.lock = threading.Lock()
        # Never written: a read of it waits until a signal interrupts it.
        self.never, self.unused = os.pipe()
        self.files = {"/FIRST.CSV": 0, "/LATER.CSV": LATER_FROM}

    def note(self, *words):
        with self.lock:
            self.log.write(" ".join(str(word) for word in words) + "\n")

    def getattr(self, path, fh=None):
        now = time.time()
        times = dict(st_atime=now, st_mtime=now, st_ctime=now)
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o555, st_nlink=2, **times)
        if path in self.files:
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1,
                        st_size=len(self.bytes), **times)
        raise fuse.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", ".."] + [name[1:] for name in self.files]

    def open(self, path, flags):
        if path not in self.files:
            raise fuse.FuseOSError(errno.ENOENT)
        if flags & os.O_ACCMODE != os.O_RDONLY:
            raise fuse.FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        name = path[1:]
        self.note("read", name, offset, size)
        if offset >= self.files[path]:
            self.note("wait", name, offset)
            # libc's read, not os.read, which would go on after the signal.
            byte = ctypes.create_string_buffer(1)
            libc.read(self.never, byte, 1)
            error = ctypes.get_errno()
            self.note("interrupted", name, offset)
            raise fuse.FuseOSError(error or errno.EINTR)
        return self.bytes[offset:offset + size]


def main():
    mountpoint, content, log = sys.argv[1:]
    # intr: the kernel's interrupt of a request reaches the thread that
    # serves it as a signal, which ends its wait.
    fuse.FUSE(BlockingFs(content, log), mountpoint, foreground=True,
              ro=True, intr=True, direct_io=True, fsname="blocking_fs")


if __name__ == "__main__":
    main()
