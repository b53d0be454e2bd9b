// What the framework asks of the operating system before a run.
#pragma once

#include <functional>
#include <string>

#include "base/clock.h"

namespace cli {

struct Platform {
  // The file name of the executable that started this process ("explorer.exe"
  // when a Windows user double-clicked the program); empty when unknown.
  std::function<std::string()> parentExecutableName;
  base::Clock* clock = nullptr;  // for the wait after the desktop notice
};

// The running system: the parent's executable from /proc, the real clock.
Platform SystemPlatform();

// The base name of the parent process's executable, read from
// /proc/<ppid>/exe, else /proc/<ppid>/comm; empty when neither can be read.
std::string ParentExecutableName();

}  // namespace cli
