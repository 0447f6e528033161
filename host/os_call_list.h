// SPDX-License-Identifier: MIT
// Every system call the programs make, written once. host/os_calls.h makes
// the table's entries of it, host/os_calls.cpp the real calls, and the tests'
// fault injection its counting wrappers; a new call is one row here.
//
//   OS_CALL(result, name, (parameters), (arguments), real, kind, counted, failure)
//
// real:    the function behind the entry (a few need a wrapper of
//          host/os_calls.cpp's own).
// kind:    how a fault plan may make it fail:
//          kFile           a file or directory operation;
//          kInterruptible  one a signal can interrupt before it did anything;
//          kWrite          one that writes (a full disk meets it);
//          kReleasing      close: interruptible, and the descriptor is released
//                          all the same;
//          kIdentity       a look-up of an account or a change of identity;
//          kNever          never made to fail (the clock, threads, what cannot
//                          fail or is not the run's to recover from).
// counted: which of its calls count, over the parameters (the standard
//          descriptors do not).
// failure: what a failed call returns (errno set first).
#pragma once

#define HOST_OS_CALLS(OS_CALL)                                                                                      \
  OS_CALL(int, open, (const char* path, int flags, mode_t mode), (path, flags, mode), ::open, kInterruptible, true, \
          -1)                                                                                                      \
  OS_CALL(int, openat, (int dir_fd, const char* name, int flags, mode_t mode), (dir_fd, name, flags, mode),         \
          ::openat, kInterruptible, true, -1)                                                                       \
  OS_CALL(ssize_t, read, (int fd, void* buf, size_t n), (fd, buf, n), ::read, kInterruptible, fd > 2, -1)          \
  OS_CALL(ssize_t, write, (int fd, const void* buf, size_t n), (fd, buf, n), ::write, kWrite, fd > 2, -1)          \
  OS_CALL(off_t, lseek, (int fd, off_t offset, int whence), (fd, offset, whence), ::lseek, kFile, fd > 2, -1)      \
  OS_CALL(int, close, (int fd), (fd), ::close, kReleasing, fd > 2, -1)                                              \
  OS_CALL(int, fstat, (int fd, struct stat* st), (fd, st), ::fstat, kFile, fd > 2, -1)                              \
  OS_CALL(int, stat, (const char* path, struct stat* st), (path, st), ::stat, kFile, true, -1)                      \
  OS_CALL(int, fstatat, (int dir_fd, const char* name, struct stat* st, int flags), (dir_fd, name, st, flags),      \
          ::fstatat, kFile, true, -1)                                                                               \
  OS_CALL(int, fchmod, (int fd, mode_t mode), (fd, mode), ::fchmod, kFile, true, -1)                                \
  OS_CALL(int, ftruncate, (int fd, off_t length), (fd, length), ::ftruncate, kWrite, true, -1)                      \
  OS_CALL(int, fsync, (int fd), (fd), ::fsync, kWrite, true, -1)                                                    \
  OS_CALL(int, flock, (int fd, int operation), (fd, operation), ::flock, kInterruptible, true, -1)                  \
  /* F_GETFL, F_SETFL, F_DUPFD_CLOEXEC */                                                                           \
  OS_CALL(int, fcntl, (int fd, int command, int argument), (fd, command, argument), ::fcntl, kFile, fd > 2, -1)    \
  OS_CALL(int, unlink, (const char* path), (path), ::unlink, kFile, true, -1)                                       \
  OS_CALL(int, unlinkat, (int dir_fd, const char* name, int flags), (dir_fd, name, flags), ::unlinkat, kFile, true, \
          -1)                                                                                                      \
  OS_CALL(int, linkat, (int old_dir_fd, const char* old_name, int new_dir_fd, const char* new_name, int flags),     \
          (old_dir_fd, old_name, new_dir_fd, new_name, flags), ::linkat, kFile, true, -1)                           \
  OS_CALL(int, renameat, (int old_dir_fd, const char* old_name, int new_dir_fd, const char* new_name),              \
          (old_dir_fd, old_name, new_dir_fd, new_name), ::renameat, kFile, true, -1)                                \
  OS_CALL(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group), ::fchown, kFile, true, -1)           \
  OS_CALL(int, faccessat, (int dir_fd, const char* name, int mode, int flags), (dir_fd, name, mode, flags),         \
          ::faccessat, kFile, true, -1)                                                                             \
  /* fcntl with a struct flock (F_OFD_SETLK) */                                                                     \
  OS_CALL(int, lock, (int fd, int command, struct flock* lock), (fd, command, lock), ::fcntl, kInterruptible, true, \
          -1)                                                                                                      \
  OS_CALL(DIR*, opendir, (const char* path), (path), ::opendir, kFile, true, nullptr)                               \
  OS_CALL(DIR*, fdopendir, (int fd), (fd), ::fdopendir, kFile, true, nullptr)                                       \
  OS_CALL(struct dirent*, readdir, (DIR * dir), (dir), ::readdir, kFile, true, nullptr)                             \
  OS_CALL(int, closedir, (DIR * dir), (dir), ::closedir, kNever, true, -1)                                          \
  OS_CALL(ssize_t, readlink, (const char* path, char* buf, size_t n), (path, buf, n), ::readlink, kFile, true, -1)  \
  OS_CALL(ssize_t, readlinkat, (int dir_fd, const char* name, char* buf, size_t n), (dir_fd, name, buf, n),          \
          ::readlinkat, kFile, true, -1)                                                                            \
  /* the host's local date and time now */                                                                          \
  OS_CALL(int, localtime, (struct tm * out), (out), LocalTimeNow, kNever, true, -1)                                 \
  /* leaves the file position alone */                                                                              \
  OS_CALL(ssize_t, pread, (int fd, void* buf, size_t n, off_t offset), (fd, buf, n, offset), ::pread,              \
          kInterruptible, fd > 2, -1)                                                                               \
  OS_CALL(int, fstatfs, (int fd, struct statfs* st), (fd, st), ::fstatfs, kFile, true, -1)                          \
  /* an extended attribute of an open file (the ACL its owner gave it) */                                           \
  OS_CALL(ssize_t, fgetxattr, (int fd, const char* name, void* value, size_t size), (fd, name, value, size),         \
          ::fgetxattr, kFile, true, -1)                                                                             \
  /* starts writing a file's changed pages to disk and returns (SYNC_FILE_RANGE_WRITE) */                           \
  OS_CALL(int, sync_file_range, (int fd, off_t offset, off_t bytes, unsigned int flags), (fd, offset, bytes, flags), \
          ::sync_file_range, kFile, true, -1)                                                                       \
  /* starts a thread (0, or the error number) */                                                                    \
  OS_CALL(int, pthread_create, (pthread_t * thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg),   \
          (thread, attr, body, arg), ::pthread_create, kNever, true, errno)                                        \
  OS_CALL(int, pthread_join, (pthread_t thread, void** result), (thread, result), ::pthread_join, kNever, true,     \
          errno)                                                                                                    \
  /* the umask, set and given back (it cannot fail) */                                                              \
  OS_CALL(mode_t, umask, (mode_t mask), (mask), ::umask, kNever, true, 0)                                           \
  OS_CALL(int, isatty, (int fd), (fd), ::isatty, kNever, true, 0)                                                   \
  OS_CALL(char*, getcwd, (char* buf, size_t n), (buf, n), ::getcwd, kNever, true, nullptr)                          \
  OS_CALL(int, getrlimit, (int resource, struct rlimit* limit), (resource, limit), ::getrlimit, kNever, true,  \
          -1)                                                                                                      \
  OS_CALL(int, sched_getaffinity, (pid_t pid, size_t size, cpu_set_t* set), (pid, size, set), ::sched_getaffinity, \
          kNever, true, -1)                                                                                         \
  /* the steady clock, and a pause (a wait for another run's lock) */                                               \
  OS_CALL(int, clock_gettime, (clockid_t clock, struct timespec* now), (clock, now), ::clock_gettime, kNever, true, \
          -1)                                                                                                      \
  OS_CALL(int, nanosleep, (const struct timespec* wanted, struct timespec* left), (wanted, left), ::nanosleep,      \
          kNever, true, -1)                                                                                         \
  /* the account the process acts as (it cannot fail) */                                                            \
  OS_CALL(uid_t, geteuid, (), (), ::geteuid, kNever, true, 0)                                                       \
  /* the suggested size of a password entry's buffer (-1: none) */                                                  \
  OS_CALL(long, sysconf, (int name), (name), ::sysconf, kNever, true, -1)                                           \
  /* the password database: 0, or the error number; no entry is 0 and *found null */                                \
  OS_CALL(int, getpwuid_r, (uid_t uid, struct passwd* entry, char* buf, size_t n, struct passwd** found),           \
          (uid, entry, buf, n, found), ::getpwuid_r, kIdentity, true, errno)                                        \
  OS_CALL(int, getpwnam_r, (const char* name, struct passwd* entry, char* buf, size_t n, struct passwd** found),    \
          (name, entry, buf, n, found), ::getpwnam_r, kIdentity, true, errno)                                       \
  OS_CALL(int, getgrgid_r, (gid_t gid, struct group* entry, char* buf, size_t n, struct group** found),              \
          (gid, entry, buf, n, found), ::getgrgid_r, kIdentity, true, errno)                                        \
  /* the password database entry by entry (the members of a group by their primary group) */                       \
  OS_CALL(void, setpwent, (), (), ::setpwent, kNever, true, )                                                       \
  OS_CALL(int, getpwent_r, (struct passwd* entry, char* buf, size_t n, struct passwd** found),                      \
          (entry, buf, n, found), ::getpwent_r, kIdentity, true, errno)                                             \
  OS_CALL(void, endpwent, (), (), ::endpwent, kNever, true, )                                                       \
  OS_CALL(int, setgroups, (size_t n, const gid_t* groups), (n, groups), ::setgroups, kIdentity, true, -1)           \
  OS_CALL(int, initgroups, (const char* user, gid_t group), (user, group), ::initgroups, kIdentity, true, -1)       \
  OS_CALL(int, setresgid, (gid_t real, gid_t effective, gid_t saved), (real, effective, saved), ::setresgid,       \
          kIdentity, true, -1)                                                                                      \
  OS_CALL(int, setresuid, (uid_t real, uid_t effective, uid_t saved), (real, effective, saved), ::setresuid,       \
          kIdentity, true, -1)                                                                                      \
  OS_CALL(int, getresgid, (gid_t * real, gid_t* effective, gid_t* saved), (real, effective, saved), ::getresgid,    \
          kIdentity, true, -1)                                                                                      \
  OS_CALL(int, getresuid, (uid_t * real, uid_t* effective, uid_t* saved), (real, effective, saved), ::getresuid,    \
          kIdentity, true, -1)
