// The POSIX calls some tests make to set up what only a POSIX system has
// (links, FIFOs, root's rights), declared for the Windows build so that the
// files compile whole: there the tests that make them skip before any runs
// (DORVASK_POSIX_ONLY), and each stand-in fails with ENOSYS if one is
// reached after all.
#pragma once

#ifdef _WIN32
#include <sys/stat.h>

#include <cerrno>

inline int symlink(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}
inline int link(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}
inline int mkfifo(const char*, int) {
  errno = ENOSYS;
  return -1;
}
inline int lstat(const char*, struct stat*) {
  errno = ENOSYS;
  return -1;
}
// No user is root, and no process may drop rights it does not have.
inline unsigned geteuid() { return 1; }
#ifndef S_ISLNK
#define S_ISLNK(mode) false
#endif
// Descriptors are not inherited, and on Windows that goes with binary mode:
// a test's file holds the bytes it writes.
#ifndef O_CLOEXEC
#include <fcntl.h>
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#ifndef SIGHUP
#define SIGHUP 1  // what a closed console sends, which Windows gives as an event instead
#endif
#endif
