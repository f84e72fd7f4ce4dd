// Only in test programs built with ThreadSanitizer.
//
// Qt's QProcess starts a child with a raw clone() system call (CLONE_PIDFD) when the kernel offers pidfds. The
// sanitizer never sees that fork, so the child inherits its internal locks in whatever state other threads left
// them, and the first intercepted call in the child (before exec) can wait on a lock nobody will release: a
// converter started from a task thread then never ends. Qt chooses the pidfd path once, by asking waitid() about
// a pidfd; answering that question "unsupported" here sends Qt to the ordinary fork(), which the sanitizer
// handles. Every other system call goes through unchanged.

#if defined(__SANITIZE_THREAD__)

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/syscall.h>

namespace {
constexpr long PIDFD_ID_TYPE = 3; // P_PIDFD
}

extern "C" long syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    long args[6];
    for (long& arg : args)
        arg = va_arg(list, long);
    va_end(list);
    if (number == SYS_waitid && args[0] == PIDFD_ID_TYPE) {
        errno = EINVAL;
        return -1;
    }
    using Syscall = long (*)(long, ...);
    static const auto real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    return real(number, args[0], args[1], args[2], args[3], args[4], args[5]);
}

#endif
