// Finding the sibling's executable, and the native executable behind a
// Windows npm launcher.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "clifetch/client.h"

namespace clifetch {

// The operating system and architecture this program is built for, in the
// names the launcher logic takes ("linux", "windows"; "amd64", "arm64").
std::string_view HostOS();
std::string_view HostArch();

// What the lookup reads from the process: VEXOCLI_PATH, the search path and
// the running program's own executable (empty when unknown).
struct ResolveInputs {
  std::string vexocliPath;
  std::string searchPath;
  std::string selfExe;
};
ResolveInputs CurrentResolveInputs();

// The sibling's executable: VEXOCLI_PATH, then the search path, then the
// running program's directory.
base::Result<std::string> ResolveBin(const ResolveInputs& in);

// Looks a name up as the platform does: a name holding a slash is checked
// itself, a bare name is searched in each absolute directory of `searchPath`
// (relative entries are skipped, so the current directory is never
// searched by accident). Only executable regular files count.
std::string LookPath(std::string_view name, std::string_view searchPath);

struct NativeCLI {
  std::string path;
  CLIKind kind;
};

// On "windows", a batch launcher is never run: the native executable of
// its npm package is found instead, or the launcher is refused. On every
// other platform the path is kept.
base::Result<NativeCLI> ResolveNativeCLIExecutableForPlatform(std::string_view path, std::string_view goos,
                                                              std::string_view goarch);

// The package directory behind an npm launcher of the given kind.
base::Result<std::string> NpmShimCLIPackage(std::string_view launcherPath, std::string_view kind);

// "vexocli", "vexocli-lite" or custom, from the executable's base name.
CLIKind CLIKindFromPath(std::string_view path);

// The path, lower-cased, ends in ".cmd" or ".bat".
bool IsBatchFile(std::string_view path);

}  // namespace clifetch
