// The environment of the sibling's child process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clifetch/client.h"

namespace clifetch {

// This process's environment, entry by entry.
std::vector<std::string> CurrentEnviron();

// The environment less every entry whose name is one of `drop`, exactly.
std::vector<std::string> FilteredEnviron(const std::vector<std::string>& environ,
                                         const std::vector<std::string_view>& drop);

// The child's environment before duplicates are removed: the program's own
// entries less those the bridge sets itself, usage statistics off,
// structured errors on unless the user chose otherwise, the extra entries,
// then the request metadata.
std::vector<std::string> ApplyEnv(const std::vector<std::string>& environ, const std::vector<std::string>& extraEnv,
                                  const RequestMetadata& metadata);

// One entry per name, the last one winning, in the order of those last
// entries. Names are compared without regard to case when `foldCase`.
std::vector<std::string> DedupEnv(const std::vector<std::string>& env, bool foldCase);

// What a child of `client` receives, built from the environment now.
std::vector<std::string> ChildEnv(const std::vector<std::string>& extraEnv, const RequestMetadata& metadata);

}  // namespace clifetch
