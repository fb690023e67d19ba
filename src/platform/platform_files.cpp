#include "platform/platform_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

namespace {

// How often a link found at a path to write is removed before the open gives
// up: once is what a link left there needs; more means someone puts it back.
constexpr int kLinkRemovals = 3;

}  // namespace

int fdfOpenPathInPlaceOfLink(const char* thePath, int theFlags, mode_t theMode, bool theRegularOnly) {
  for (int aRemoved = 0;; ++aRemoved) {
    const int aFd = fdfOpenPathWithoutWaiting(thePath, theFlags | O_NOFOLLOW, theMode, theRegularOnly);
    if (aFd >= 0 || errno != ELOOP) return aFd;
    // ELOOP also comes from too many links in the folders above; only a
    // link at the path itself is removed.
    struct stat aStat {};
    if (aRemoved == kLinkRemovals || ::lstat(thePath, &aStat) != 0 || !S_ISLNK(aStat.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (::unlink(thePath) != 0 && errno != ENOENT) return -1;
  }
}

bool fdfChangeModeOfFileAtPath(const char* thePath, mode_t theKeep, mode_t theAdd) {
  if (thePath == nullptr || thePath[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  // O_PATH with O_NOFOLLOW opens the path itself without reading, writing or
  // following it: a link gives a descriptor of the link.
  const int aFd = ::open(thePath, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (aFd < 0) return false;
  bool aDone = false;
  struct stat aStat {};
  if (::fstat(aFd, &aStat) != 0) {
    // errno from fstat
  } else if (!S_ISREG(aStat.st_mode)) {
    errno = S_ISLNK(aStat.st_mode) ? ELOOP : EINVAL;
  } else {
    const mode_t aOld = aStat.st_mode & 07777;
    const mode_t aNew = (aOld & theKeep) | theAdd;
    if (aNew == aOld) {
      aDone = true;
    } else {
      // fchmod does not take an O_PATH descriptor; its entry in /proc names
      // the very file it was opened on.
      char aProcPath[64];
      std::snprintf(aProcPath, sizeof aProcPath, "/proc/self/fd/%d", aFd);
      aDone = ::chmod(aProcPath, aNew) == 0;
    }
  }
  const int aErrno = errno;
  ::close(aFd);
  errno = aErrno;
  return aDone;
}
