// Fault injection for the tests of durable writes, preloaded into a child process (LD_PRELOAD):
// the process is killed with SIGKILL at one chosen system call on one chosen file, so a test sees
// what a kill at exactly that instant leaves on the disk. No code of the program knows of it.
//
//   VX8_KILL_AT="<when>-<call>:<part of the path>:<n>"
//
// when: "before" or "after"; call: write, fsync (fdatasync too), rename (renameat, renameat2 too),
// unlink; n: the n-th such call on a path containing the part (a rename matches on either of its
// paths). For example
// "after-write:KOR7_QC.txt:1" kills right after the first write to the QC file has returned.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct KillPoint
{
    bool valid = false;
    bool after = false;
    char call[16] = {};
    char part[512] = {};
    int n = 0;
    std::atomic<int> seen{0};
};

KillPoint& point()
{
    static KillPoint* p = [] {
        auto* k = new KillPoint;
        const char* spec = std::getenv("VX8_KILL_AT");
        if (!spec) {
            return k;
        }
        char when[8] = {};
        if (std::sscanf(spec, "%7[a-z]-%15[a-z]:%511[^:]:%d", when, k->call, k->part, &k->n) == 4 && k->n > 0) {
            k->after = std::strcmp(when, "after") == 0;
            k->valid = k->after || std::strcmp(when, "before") == 0;
        }
        return k;
    }();
    return *p;
}

bool pathOfFd(int fd, char* out, size_t size)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t len = ::readlink(link, out, size - 1);
    if (len < 0) {
        return false;
    }
    out[len] = '\0';
    return true;
}

// True when this call is the chosen one (counted once per matching call).
bool chosen(const char* call, bool after, const char* path, const char* other = nullptr)
{
    KillPoint& k = point();
    if (!k.valid || k.after != after || std::strcmp(k.call, call) != 0) {
        return false;
    }
    const bool matches = (path && std::strstr(path, k.part)) || (other && std::strstr(other, k.part));
    return matches && k.seen.fetch_add(1) + 1 == k.n;
}

bool chosenFd(const char* call, bool after, int fd)
{
    KillPoint& k = point();
    if (!k.valid || k.after != after || std::strcmp(k.call, call) != 0) {
        return false;
    }
    char path[4096];
    return pathOfFd(fd, path, sizeof path) && chosen(call, after, path);
}

[[noreturn]] void die()
{
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count)
{
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (chosenFd("write", false, fd)) {
        die();
    }
    const ssize_t r = next(fd, buf, count);
    if (r > 0 && chosenFd("write", true, fd)) {
        die();
    }
    return r;
}

int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    if (chosenFd("fsync", false, fd)) {
        die();
    }
    const int r = next(fd);
    if (chosenFd("fsync", true, fd)) {
        die();
    }
    return r;
}

int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    if (chosenFd("fsync", false, fd)) {
        die();
    }
    const int r = next(fd);
    if (chosenFd("fsync", true, fd)) {
        die();
    }
    return r;
}

int rename(const char* from, const char* to)
{
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (chosen("rename", false, from, to)) {
        die();
    }
    const int r = next(from, to);
    if (chosen("rename", true, from, to)) {
        die();
    }
    return r;
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    if (chosen("rename", false, from, to)) {
        die();
    }
    const int r = next(fromDir, from, toDir, to);
    if (chosen("rename", true, from, to)) {
        die();
    }
    return r;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (chosen("rename", false, from, to)) {
        die();
    }
    const int r = next(fromDir, from, toDir, to, flags);
    if (chosen("rename", true, from, to)) {
        die();
    }
    return r;
}

int unlink(const char* path)
{
    static const auto next = real<int (*)(const char*)>("unlink");
    if (chosen("unlink", false, path)) {
        die();
    }
    const int r = next(path);
    if (chosen("unlink", true, path)) {
        die();
    }
    return r;
}

} // extern "C"
