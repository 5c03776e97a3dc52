"""A FUSE mirror that forwards POSIX locks: the helper of fuse_test.

    lock_forwarding_fs.py MOUNTPOINT SOURCE

Serves the files of the directory SOURCE (no subdirectories made or
removed) under MOUNTPOINT. Each open opens the file in SOURCE, and a POSIX
lock asked of the mirror's file is taken, as an open file description's
lock (F_OFD_SETLK), on that descriptor: a lock held on the file in SOURCE
meanwhile refuses it. flock() is not forwarded, so the kernel keeps it to
the mirror's own node, as FUSE does for a file system that does not serve
it (as bindfs without --enable-lock-forwarding keeps both kinds).

Needs fusepy (Debian's python3-fusepy, module fusepy; elsewhere fuse).
"""
import ctypes
import errno
import fcntl
import os
import struct
import sys

from fusepy_module import fuse

F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW = 36, 37, 38
# struct flock with 64-bit offsets, as FUSE passes it and the OFD locks
# take it: short l_type, short l_whence, off_t l_start, off_t l_len, pid_t
# l_pid, then padding to the alignment of an off_t (32 bytes on x86-64, 24
# on 32-bit x86, where a 64-bit integer is aligned to 4 bytes).
FLOCK = "hhqqi0q"
FLOCK_SIZE = struct.calcsize(FLOCK)


class Mirror(fuse.Operations):
    def __init__(self, source):
        self.source = source

    def real(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self.real(path))
        except OSError as e:
            raise fuse.FuseOSError(e.errno)
        return {key: getattr(st, key) for key in (
            "st_mode", "st_nlink", "st_uid", "st_gid", "st_size",
            "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def open(self, path, flags):
        try:
            return os.open(self.real(path), flags & ~os.O_CREAT)
        except OSError as e:
            raise fuse.FuseOSError(e.errno)

    def create(self, path, mode, fi=None):
        return os.open(self.real(path), os.O_RDWR | os.O_CREAT, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self.real(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fdatasync(fh)
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0

    def lock(self, path, fh, cmd, lock):
        # An OFD lock is asked for with no pid.
        kind, whence, start, length, _ = struct.unpack(
            FLOCK, ctypes.string_at(lock, FLOCK_SIZE))
        request = struct.pack(FLOCK, kind, whence, start, length, 0)
        ofd = {fcntl.F_GETLK: F_OFD_GETLK, fcntl.F_SETLK: F_OFD_SETLK,
               fcntl.F_SETLKW: F_OFD_SETLK}.get(cmd)
        if ofd is None:
            return -errno.EINVAL
        try:
            answer = fcntl.fcntl(fh, ofd, request)
        except OSError as e:
            return -e.errno
        ctypes.memmove(lock, answer, FLOCK_SIZE)
        return 0


if __name__ == "__main__":
    mountpoint, source = sys.argv[1:3]
    fuse.FUSE(Mirror(source), mountpoint, foreground=True, nothreads=True)
