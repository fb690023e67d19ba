#include "platform/platform_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int fdfOpenPathWithoutWaiting(const char* thePath, int theFlags, mode_t theMode, bool theRegularOnly) {
  if (thePath == nullptr || thePath[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  const int aFd = ::open(thePath, theFlags | O_NONBLOCK | O_CLOEXEC, theMode);
  if (aFd < 0) return -1;
  struct stat aStat {};
  const bool aFstat = ::fstat(aFd, &aStat) == 0;
  if (!aFstat || S_ISFIFO(aStat.st_mode) || (theRegularOnly && !S_ISREG(aStat.st_mode))) {
    ::close(aFd);
    errno = EINVAL;
    return -1;
  }
  const int aFileFlags = ::fcntl(aFd, F_GETFL);
  if (aFileFlags >= 0) ::fcntl(aFd, F_SETFL, aFileFlags & ~O_NONBLOCK);
  return aFd;
}

bool fdfIsRefusedKindOfFile(int theErrno) { return theErrno == EINVAL || theErrno == ENXIO; }
