// Shell completion: the `completion` command that prints a script for bash,
// zsh, fish or PowerShell, and the hidden command those scripts call.
//
// The scripts run `<program> __complete <words...> <word being completed>`.
// It prints one candidate a line ("value" or "value<TAB>description") and
// last a line ":<directive>", the directive being a sum of the bits below.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli {

enum CompletionDirective : int {
  kCompleteDefault = 0,      // the shell may fall back to file names
  kCompleteError = 1,        // offer nothing
  kCompleteNoSpace = 2,      // no blank after the completed word
  kCompleteNoFiles = 4,      // no file names when there is no candidate
};

inline constexpr const char* kCompleteCommand = "__complete";
inline constexpr const char* kCompleteNoDescCommand = "__completeNoDesc";

struct Completion {
  std::vector<std::string> candidates;  // "value" or "value\tdescription"
  int directive = kCompleteDefault;
};

// What may follow `words` (the words after the program's name that are
// complete) when the word under the cursor starts with `toComplete`.
Completion Complete(Command& root, const Args& words, std::string_view toComplete);

// Adds `completion` (bash, zsh, fish, powershell) and the hidden request
// command unless the root has them.
void AddCompletionCommands(Command& root);

std::string BashScript(std::string_view program);
std::string ZshScript(std::string_view program);
std::string FishScript(std::string_view program);
std::string PowerShellScript(std::string_view program);

}  // namespace cli
