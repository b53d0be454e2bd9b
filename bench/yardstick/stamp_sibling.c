/* A stand-in for the sibling that only notes when it started: the monotonic
 * clock in nanoseconds, written to the file named by BENCH_STAMP. Linked
 * statically, it starts with no loader work of its own, so what it notes is
 * as close as it gets to the moment its parent started it. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const char* path = getenv("BENCH_STAMP");
  if (!path) return 1;
  char buf[32];
  int n = snprintf(buf, sizeof buf, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, buf, (size_t)n) != n) return 1;
  if (write(1, "{}", 2) != 2) return 1;
  return close(fd) != 0;
}
