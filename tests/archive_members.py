#!/usr/bin/env python3
"""Names the members in which two archives (.tar.gz or .zip) differ, in one line, for the
reproducible suite's report: each member that only one holds, and each that both hold with
what differs (its bytes, mode, time, owner, kind, or a zip member's extra fields, compression,
system or comment); else the order of the members, or, where no member differs, that only the
archives' own bytes do (their headers, compression or layout).
  usage: archive_members.py FIRST SECOND
         archive_members.py --altered ARCHIVE MEMBER COPY
The second form writes COPY, ARCHIVE with the last byte of MEMBER's bytes changed and all
else kept, so that the suite can see that a difference is named."""

import hashlib
import io
import sys
import tarfile
import zipfile


def members(path):
    """Each member's name, in the archive's order, to its facts by what they are."""
    found = {}
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                found[info.filename] = {
                    "bytes": hashlib.sha256(archive.read(info)).hexdigest(), "time": info.date_time,
                    "mode": info.external_attr, "extra fields": info.extra,
                    "compression": info.compress_type, "system": (info.create_system, info.create_version),
                    "comment": info.comment}
        return found
    with tarfile.open(path) as archive:
        for member in archive.getmembers():
            data = archive.extractfile(member).read() if member.isfile() else b""
            found[member.name] = {
                "bytes": hashlib.sha256(data).hexdigest(), "time": member.mtime, "mode": member.mode,
                "owner": (member.uid, member.gid, member.uname, member.gname),
                "kind": (member.type, member.linkname)}
    return found


def differences(first, second):
    one, other = members(first), members(second)
    said = [f"{name} only in the first" for name in one if name not in other]
    said += [f"{name} only in the second" for name in other if name not in one]
    for name in one:
        if name in other and one[name] != other[name]:
            facts = [fact for fact in one[name] if one[name][fact] != other[name].get(fact)]
            said.append(f"{name} ({', '.join(facts)})")
    if not said and list(one) != list(other):
        said.append("the members' order")
    return "; ".join(said) or "no member: only the archives' own bytes"


def altered(path, name, copy):
    """ARCHIVE again as COPY, with NAME's last byte changed."""
    def change(data):
        return data[:-1] + bytes([data[-1] ^ 1])
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive, zipfile.ZipFile(copy, "w") as written:
            for info in archive.infolist():
                data = archive.read(info)
                written.writestr(info, change(data) if info.filename == name else data)
        return
    with tarfile.open(path) as archive, tarfile.open(copy, "w:gz", format=archive.format) as written:
        for member in archive.getmembers():
            data = archive.extractfile(member).read() if member.isfile() else None
            if member.name == name:
                data = change(data)
            written.addfile(member, None if data is None else io.BytesIO(data))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--altered":
        altered(*sys.argv[2:])
        return 0
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    print(differences(sys.argv[1], sys.argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
