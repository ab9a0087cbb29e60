// Runs a program and writes what it took to a file: its peak resident
// memory in KiB and its exit status (-1 when it did not end normally).
//
// A child started by a benchmark shares the benchmark's memory until it
// starts its program, and the kernel counts the benchmark's peak as the
// child's: a benchmark holding a large buffer would see it in every figure.
// Started through this small process, the program inherits only its few
// pages.
//   bench_peakrun RESULT_FILE PROGRAM [ARG...]
// Standard input, output and error pass through to the program.
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_peakrun RESULT_FILE PROGRAM [ARG...]\n");
        return 2;
    }
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0)
        return 127;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return 127;
    std::FILE *result = std::fopen(argv[1], "w");
    if (!result)
        return 127;
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const bool written = std::fprintf(result, "%ld %d\n", usage.ru_maxrss, exitStatus) > 0;
    return std::fclose(result) == 0 && written ? 0 : 127;
}
