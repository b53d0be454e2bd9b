/*
 * Finds the name of the parent process's executable through Linux's /proc and bundles that lookup
 * with the real clock.
 */
#include "cli/platform.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

namespace cli {

std::string ParentExecutableName() {
  const std::string dir = "/proc/" + std::to_string(getppid());
  char buf[PATH_MAX];
  ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
  // readlink adds no terminating null, so the returned length bounds the string; zero or -1 falls
  // through to comm.
  if (n > 0) {
    std::string path(buf, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  std::ifstream comm(dir + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

Platform SystemPlatform() { return Platform{ParentExecutableName, &base::RealClock()}; }

}  // namespace cli
