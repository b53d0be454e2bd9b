/* Runs a command RUNS times, one after the other, with standard output to
 * /dev/null, and prints for each run its wall time in microseconds and its
 * peak resident memory in kilobytes:  measure RUNS command [args...]
 * With BENCH_STAMP set, the first figure is instead the time from the start
 * of the run to the moment noted in that file (by stamp_sibling, started by
 * the command or being the command). */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int runs = atoi(argv[1]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const char* stamp = getenv("BENCH_STAMP");
  for (int i = 0; i < runs; i++) {
    struct timespec a, b;
    if (stamp) unlink(stamp);
    clock_gettime(CLOCK_MONOTONIC, &a);
    pid_t pid;
    if (posix_spawnp(&pid, argv[2], &fa, NULL, argv + 2, environ) != 0) return 1;
    int status;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) < 0) return 1;
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "measure: %s failed\n", argv[2]);
      return 1;
    }
    long us = (b.tv_sec - a.tv_sec) * 1000000L + (b.tv_nsec - a.tv_nsec) / 1000;
    if (stamp) {
      FILE* f = fopen(stamp, "r");
      long long ns = 0;
      if (!f || fscanf(f, "%lld", &ns) != 1) {
        fprintf(stderr, "measure: no stamp from %s\n", argv[2]);
        return 1;
      }
      fclose(f);
      us = (long)((ns - ((long long)a.tv_sec * 1000000000LL + a.tv_nsec)) / 1000);
    }
    printf("%ld %ld\n", us, ru.ru_maxrss);
  }
  return 0;
}
