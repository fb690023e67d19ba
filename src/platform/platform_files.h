// Opening a path of the file system without ever waiting on it.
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
