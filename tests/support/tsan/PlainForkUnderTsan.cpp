// Built into the test programs of the ThreadSanitizer build only.
//
// QProcess starts a program the vfork way: the child runs in the parent's
// memory until it execs, and its calls into the race detector's wrappers
// (close, sigaction, ...) leave the detector's record of the parent's thread
// damaged. After the first server a test starts, the detector then misses the
// main thread's locks and reports races on data every thread reads and writes
// under one mutex. Here such a start becomes a plain fork, which the detector
// follows; the child runs the same function and the parent gets the same
// process id and pidfd, so QProcess behaves as it does without the detector.

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) {
    va_list more;
    va_start(more, arg);
    auto *parentTid = va_arg(more, pid_t *);
    void *tls = va_arg(more, void *);
    auto *childTid = va_arg(more, pid_t *);
    va_end(more);

    const bool vforkStyle = (flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD);
    if (vforkStyle) {
        const pid_t pid = fork();
        if (pid < 0)
            return -1;
        if (pid == 0)
            _exit(fn(arg));
        if (flags & CLONE_PIDFD) {
            const long pidfd = syscall(SYS_pidfd_open, pid, 0);
            if (pidfd < 0)
                return -1;
            *reinterpret_cast<int *>(parentTid) = static_cast<int>(pidfd);
        }
        return pid;
    }
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}

#endif
