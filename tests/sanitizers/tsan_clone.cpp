// Linked into the test programs of ThreadSanitizer builds only.
//
// QProcess starts a program with a clone that shares the test's memory until exec
// (CLONE_VM | CLONE_VFORK). GCC 12's ThreadSanitizer handles every clone as a fork, and the
// child's bookkeeping then lands in the parent's own state: the test's main thread is ignored from
// then on, its locks order nothing, and the sanitizer reports races that are not there (and misses
// real ones). Such a clone is made a real fork here, which the sanitizer follows correctly; the
// program started is the same, and QProcess gets the process descriptor it asked for.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);

    if ((flags & CLONE_VM) == 0 || (flags & CLONE_VFORK) == 0) {
        using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
        static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
        if (!next) {
            errno = ENOSYS;
            return -1;
        }
        return next(fn, stack, flags, arg, parentTid, tls, childTid);
    }

    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn(arg)); // fn returns only when exec failed
    if (pid > 0 && (flags & CLONE_PIDFD) != 0 && parentTid) {
        const long pidfd = syscall(SYS_pidfd_open, pid, 0);
        if (pidfd < 0)
            return -1; // the child is started but cannot be watched; errno says why
        *parentTid = pid_t(pidfd);
    }
    return pid;
}
