// tessarune-bench-spawn RUNS INPUT PROGRAM [ARGUMENT...]: starts PROGRAM RUNS
// times, one after the other, standard input from file INPUT and standard
// output to /dev/null, and prints the shortest and the mean wall time from
// its start to its exit, in seconds. No shell stands between: a shell's own
// fork would weigh on the figures more than the programs measured differ.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// One run's wall time in seconds; below 0 when the program could not be
// started or did not exit with status 0.
double RunOnce(const char* AInput, char** AArguments)
{
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, AInput, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto Start = std::chrono::steady_clock::now();
    pid_t Child;
    const int Error = posix_spawnp(&Child, AArguments[0], &Actions, nullptr, AArguments, environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Error != 0)
        return -1;
    int Status = 0;
    if (waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int Runs = argc >= 4 ? std::atoi(argv[1]) : 0;
    if (Runs <= 0) {
        std::fprintf(stderr, "usage: tessarune-bench-spawn RUNS INPUT PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    double Best = 0, Total = 0;
    for (int Run = 0; Run < Runs; ++Run) {
        const double Seconds = RunOnce(argv[2], argv + 3);
        if (Seconds < 0) {
            std::fprintf(stderr, "tessarune-bench-spawn: %s failed\n", argv[3]);
            return 1;
        }
        Best = Run == 0 ? Seconds : std::min(Best, Seconds);
        Total += Seconds;
    }
    std::printf("%.6f %.6f\n", Best, Total / Runs);
    return 0;
}
