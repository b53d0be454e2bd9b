// The `form` group and its `folder` group, with the registration steps of
// the form source file (form.cpp: the commands that start from a form script
// and the folder group) and of the form folder source file (folder.cpp).
// The service requests are in service.h, the folder feature and tree in
// folder_feature.h and folder_tree.h.
#pragma once

#include <memory>

#include "cli/command.h"

namespace commands {

struct Program;

// The group records, without handlers (the start-up walk makes them groups).
std::unique_ptr<cli::Command> newFormCmd();
std::unique_ptr<cli::Command> newFormFolderCmd();

// Registration step of the form source file: the flags of its commands,
// preview, validate, create and the folder group under `form`.
void registerForm(Program& p);

// Registration step of the form folder source file: the flags of the folder
// commands and of `form move`, the folder commands under `folder`, and
// `move` under `form`.
void registerFormFolders(Program& p);

// `form folder status`.
std::unique_ptr<cli::Command> newFormFolderStatusCmd(Program& p);

}  // namespace commands
