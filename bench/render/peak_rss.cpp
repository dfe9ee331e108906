// peak_rss: runs a command and reports its peak resident set on the last line
// of standard error, "peak resident bytes N". A child's peak as the kernel
// counts it starts from the peak of the process that started it, so the
// benchmarks, which hold large volumes, start their programs through this
// small one.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: peak_rss COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("peak_rss: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("peak_rss: wait4");
        return 2;
    }
    std::fprintf(stderr, "peak resident bytes %lld\n",
                 static_cast<long long>(usage.ru_maxrss) * 1024);  // kilobytes on Linux
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
