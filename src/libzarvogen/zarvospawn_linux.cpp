// Starting the target on Linux by a clone of the launcher's own that shares
// its memory until execve, as posix_spawn does, but that also has the kernel
// kill the target when the launcher dies, by any cause: a caller that kills
// the launcher with SIGKILL (timeout -k, a supervisor) ends the target as it
// would end the program started directly. It also leaves the C library's own
// signals at their default in the target, where posix_spawn ignores them.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "zarvospawn.h"

extern char** environ;

namespace {

// The kernel's signal set is _NSIG bits; sigprocmask would leave out the C
// library's own signals, which must be blocked too while the child shares
// the launcher's memory.
constexpr std::size_t KernelSetSize = _NSIG / 8;

int setMask(const sigset_t* mask, sigset_t* old) {
    return static_cast<int>(syscall(SYS_rt_sigprocmask, SIG_SETMASK, mask, old, KernelSetSize));
}

struct Child {
    const char* path;
    char* const* argv;
    const sigset_t* mask;
    pid_t parent;
    // Written by the child when it cannot become the target.
    const char* call;
    int error;
};

// The child, on a stack of its own in the launcher's memory, with every
// signal blocked: nothing it does may reach the launcher but `error`.
int becomeTarget(void* argument) {
    Child& child = *static_cast<Child*>(argument);
    // No handler of the launcher's may run here: each goes back to its
    // default, as execve would set it; an ignored signal stays ignored. The
    // C library refuses to name its own signals, which execve resets.
    for (int signal = 1; signal < _NSIG; ++signal) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0) continue;
        const bool handled = (action.sa_flags & SA_SIGINFO) ||
                             (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (!handled) continue;
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(signal, &standard, nullptr);
    }
    // Set before the check: a launcher that died before it was set has
    // handed the child to another parent already. A sandbox that refuses
    // the call gets its start without the tie. A parent outside the child's
    // pid namespace (unshare --pid, nsenter -p) is none it can see, 0, and
    // is alive then: it waits in clone until the child has called execve.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) == 0) {
        const pid_t parent = getppid();
        if (parent != 0 && parent != child.parent) {
            child.call = "getppid";
            child.error = ESRCH;
            _exit(127);
        }
    }
    setMask(child.mask, nullptr);
    execve(child.path, child.argv, environ);
    child.call = "execve";
    child.error = errno;
    _exit(127);
}

}  // namespace

ZarvoSpawn::Failure ZarvoSpawn::spawn(const char* path, char* const* argv, const sigset_t& mask,
                                      pid_t* pid) {
    sigset_t all, before;
    std::memset(&all, 0xff, sizeof all);
    if (setMask(&all, &before) != 0) return {"rt_sigprocmask", errno, false};
    Child child{path, argv, &mask, getpid(), nullptr, 0};
    // The launcher waits in clone until the child has called execve or
    // ended (CLONE_VFORK), so the child may use this stack area and write
    // its error into `child`. It is static, out of the launcher's own stack,
    // whose limit a caller may have set lower than the area. (The sanitizers
    // follow a program's stacks only in its threads' own, so there it is
    // taken from the launcher's frame.)
#ifdef ZARVO_SANITIZED
    alignas(16) char stack[32 * 1024];
#else
    alignas(16) static char stack[32 * 1024];
#endif
    pid_t started =
        clone(becomeTarget, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
    int cloneError = errno;
    // A sandbox that refuses clone may let vfork through, which starts the
    // child on the launcher's stack, the launcher waiting all the same.
    if (started == -1 && (cloneError == EPERM || cloneError == ENOSYS)) {
        started = vfork();
        if (started == 0) becomeTarget(&child);
        cloneError = errno;
    }
    setMask(&before, nullptr);
    if (started == -1) return {"clone", cloneError, false};
    if (child.error != 0) {
        // It has ended; its status says no more than the error.
        while (waitpid(started, nullptr, 0) == -1 && errno == EINTR) {
        }
        // A start that failed is told as posix_spawn tells it, the call that
        // log readers know a launcher's start by.
        const bool ofTarget = child.call == std::string_view("execve");
        return {ofTarget ? "posix_spawn" : child.call, child.error, ofTarget};
    }
    *pid = started;
    return {};
}
