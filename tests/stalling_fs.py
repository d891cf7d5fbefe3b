"""A FUSE file system that never answers one kind of request, spoken straight over /dev/fuse
(no library): its root folder holds one regular file, and every request of the kind named
(reads, look-ups or attributes) is read and left unanswered, so the process that made it
waits until this server dies. Every other request is answered, and none of them blocks.

    python3 stalling_fs.py MOUNTPOINT FILE UID GID read|lookup|getattr

The root folder (0755) and FILE (0644, holding "42\\n") are owned by UID and GID. It mounts
with allow_other and default_permissions, so the kernel checks modes as on a disk, prints
"mounted" on standard output once the file system is mounted and "stalled" for each request
that it leaves unanswered, and serves until it is killed: SIGKILL, since it never ends by itself. It dies with its parent (PR_SET_PDEATHSIG).
Mounting needs root; where it is refused, it prints "cannot mount: REASON" and exits 3."""

import ctypes
import os
import signal
import struct
import sys

LOOKUP, FORGET, GETATTR, OPEN, READ, STATFS, RELEASE, FLUSH, INIT = 1, 2, 3, 14, 15, 17, 18, 25, 26
OPENDIR, RELEASEDIR, INTERRUPT, BATCH_FORGET = 27, 29, 36, 42
# Requests that the kernel sends without waiting for an answer.
UNANSWERED = {FORGET, INTERRUPT, BATCH_FORGET}
STALLED = {"read": READ, "lookup": LOOKUP, "getattr": GETATTR}
ROOT, FILE_NODE = 1, 2
CONTENT = b"42\n"
FOPEN_DIRECT_IO = 1  # each read reaches the server, past the page cache
IN_HEADER = struct.Struct("<IIQQIIIHH")
OUT_HEADER = struct.Struct("<IiQ")
ATTR = struct.Struct("<QQQQQQIIIIIIIIII")
CANNOT_MOUNT = 3


def attributes(node, uid, gid):
    mode, size, links = (0o040755, 0, 2) if node == ROOT else (0o100644, len(CONTENT), 1)
    return ATTR.pack(node, size, 1, 0, 0, 0, 0, 0, 0, mode, links, uid, gid, 0, 4096, 0)


def answer(device, unique, body=b"", error=0):
    os.write(device, OUT_HEADER.pack(OUT_HEADER.size + len(body), -error, unique) + body)


def serve(device, name, uid, gid, stalled):
    """Answers every request but the stalled kind, for ever."""
    while True:
        request = os.read(device, 1 << 20)
        _, opcode, unique, node, *_ = IN_HEADER.unpack_from(request)
        body = request[IN_HEADER.size:]
        if opcode == stalled:
            print("stalled", flush=True)
        if opcode in UNANSWERED or opcode == stalled:
            continue
        if opcode == INIT:
            major, minor, readahead, _ = struct.unpack_from("<IIII", body)
            answer(device, unique, struct.pack("<IIIIHHIIHHI28x", 7, min(minor, 31), readahead, 0, 0, 0,
                                               4096, 1, 0, 0, 0))
        elif opcode == LOOKUP and node == ROOT and body.rstrip(b"\0") == name:
            # The node, its generation, and no time that the kernel may keep the answer.
            answer(device, unique, struct.pack("<QQQQII", FILE_NODE, 1, 0, 0, 0, 0) +
                   attributes(FILE_NODE, uid, gid))
        elif opcode == LOOKUP:
            answer(device, unique, error=2)  # ENOENT
        elif opcode == GETATTR:
            answer(device, unique, struct.pack("<QII", 0, 0, 0) + attributes(node, uid, gid))
        elif opcode in (OPEN, OPENDIR):
            answer(device, unique, struct.pack("<QII", 1, FOPEN_DIRECT_IO if opcode == OPEN else 0, 0))
        elif opcode == READ:
            offset, size = struct.unpack_from("<QQI", body)[1:]
            answer(device, unique, CONTENT[offset:offset + size])
        elif opcode == STATFS:
            answer(device, unique, struct.pack("<QQQQQIIII24x", 0, 0, 0, 0, 0, 4096, 255, 4096, 0))
        elif opcode in (RELEASE, RELEASEDIR, FLUSH):
            answer(device, unique)
        else:
            answer(device, unique, error=38)  # ENOSYS: the kernel asks no more of that kind


def main():
    mountpoint, name, uid, gid, stalled = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), \
        int(sys.argv[4]), STALLED[sys.argv[5]]
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    try:
        device = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
    except OSError as error:
        print(f"cannot mount: /dev/fuse: {error.strerror}", flush=True)
        sys.exit(CANNOT_MOUNT)
    options = f"fd={device},rootmode=40000,user_id=0,group_id=0,allow_other,default_permissions"
    if libc.mount(b"stalling", mountpoint.encode(), b"fuse", 0x2 | 0x4, options.encode()) != 0:
        print(f"cannot mount: {os.strerror(ctypes.get_errno())}", flush=True)
        sys.exit(CANNOT_MOUNT)
    print("mounted", flush=True)
    serve(device, name, uid, gid, stalled)


if __name__ == "__main__":
    main()
