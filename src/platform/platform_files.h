// Opening a path of the file system without ever waiting on it, and the two
// steps by which a run replaces or deletes a file without ever reaching
// through a symbolic link to a file that is not its own.
#pragma once

#include <sys/types.h>

// Opens thePath with theFlags (O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT and
// O_TRUNC as needed; theMode for a file O_CREAT makes). The open itself never
// waits (O_NONBLOCK: a FIFO without a writer or a reader does not hold it),
// and a FIFO is refused, as is, with theRegularOnly, anything else that is not
// a regular file (a directory, a device): -1 with errno EINVAL. A failed open
// gives -1 with its errno. The descriptor returned is close-on-exec and in
// blocking mode again; the caller closes it.
int fdfOpenPathWithoutWaiting(const char* thePath, int theFlags, mode_t theMode, bool theRegularOnly);

// True when theErrno, left by a failed fdfOpenPathWithoutWaiting, tells that
// the path names something the open refuses by its kind: a FIFO (EINVAL, or
// ENXIO for a FIFO opened to write that has no reader), or with
// theRegularOnly anything else that is not a regular file (EINVAL). Trying
// the same open again cannot succeed.
bool fdfIsRefusedKindOfFile(int theErrno);

// Opens thePath to write, as fdfOpenPathWithoutWaiting does, but never through
// a symbolic link: a link standing at the path itself is removed first, as a
// link (what it points to keeps its mode and its bytes), and the file opened
// or created is the one at the path. Links in the folders above the path are
// followed as usual. A link that comes back each time it is removed (another
// process racing the run) gives -1 with errno ELOOP after a few removals.
int fdfOpenPathInPlaceOfLink(const char* thePath, int theFlags, mode_t theMode, bool theRegularOnly);

// Sets the permission bits of the regular file standing at thePath itself to
// (its bits & theKeep) | theAdd. A symbolic link at the path is never
// followed: neither the link nor what it points to changes, and nothing that
// is not a regular file (a folder, a device, a FIFO) changes either. The file
// changed is the one looked at, even when the path is swapped meanwhile (the
// change goes through the descriptor of what was looked at, by /proc).
// True when the file has the bits afterwards, also when it had them already;
// false otherwise, with errno set (ELOOP for a link, EINVAL for anything else
// that is not a regular file, ENOENT for nothing at all).
bool fdfChangeModeOfFileAtPath(const char* thePath, mode_t theKeep, mode_t theAdd);
