/* A stand-in for the sibling that writes the file named by BENCH_RESPONSE to
 * standard output, whatever it is asked; with no file it writes "{}". */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int main(void) {
  const char* path = getenv("BENCH_RESPONSE");
  int fd = path ? open(path, O_RDONLY) : -1;
  if (fd < 0) return write(1, "{}", 2) == 2 ? 0 : 1;
  static char buf[1 << 20];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return n < 0;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(1, buf + off, (size_t)(n - off));
      if (w <= 0) return 1;
      off += w;
    }
  }
}
