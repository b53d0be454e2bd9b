// The `account` group (alias `ac`): data-connection accounts of the server.
// Browsing (list, get, schemas, tables, columns: browse.cpp), the data
// preview (preview.cpp), the connection test and creation (writes.cpp), and
// refresh, rename and delete (rename_delete.cpp). The in-place update lives
// in update.h and registers itself right after this group.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "cli/command.h"
#include "clifetch/client.h"
#include "commands/env.h"

namespace commands {

struct Program;

// The group record, with its texts only.
std::unique_ptr<cli::Command> newAccountCmd();

// Registration step "account": the group's eleven commands and their flags,
// attached under `account`.
void registerAccountCommands(Program& p);

// --- browsing ---------------------------------------------------------------

base::Result<void> runAccountList(Env& env, const std::optional<std::string>& keyword);
base::Result<void> runAccountGet(Env& env, std::string_view acId);
base::Result<void> runAccountSchemas(Env& env, std::string_view acId);
base::Result<void> runAccountTables(Env& env, std::string_view acId, std::string_view schema);

struct accountColumnsOptions {
  std::string table{};   // --table, required
  std::string schema{};  // --schema; empty: the account's default schema
  bool withComment = false;
};
base::Result<void> runAccountColumns(Env& env, std::string_view acId, const accountColumnsOptions& opt);

// The final state of an account's table list.
struct accountTableList {
  std::optional<base::json::Array> tables;  // none: the payload holds no table array
  base::json::Value payload;                // shown by callers when there is no array
};

// Turns the first response of GET .../get-table-list-async into the table
// list: a "taskId" is awaited for 60 seconds (status lines on env.err) and
// a file-backed result is read with POST /api/account/readPreviewFile.
base::Result<accountTableList> resolveAccountTableList(Env& env, clifetch::APIClient& client,
                                                       std::string_view firstResponse);

// The account's "authConfig" schema, else its database; empty on any failure.
std::string resolveAccountDefaultSchema(clifetch::APIClient& client, std::string_view acId);

// Column name -> comment from the source database, or none when the request
// failed (a warning on env.err) or could not be made safely.
std::optional<std::map<std::string, std::string>> fetchColumnComments(Env& env, clifetch::APIClient& client,
                                                                      std::string_view acId,
                                                                      std::string_view table,
                                                                      std::string_view schema);

// Sets "comment" on every object element from `comments` ("" when none).
void mergeCommentsIntoColumns(base::json::Array& columns, const std::map<std::string, std::string>& comments);

// Why a name cannot be put into the comment query's SQL text as it is, or
// empty when it can.
std::string unsafeSQLNameReason(std::string_view name);

// --- preview -----------------------------------------------------------------

struct accountPreviewOptions {
  std::string table{};  // --table
  std::string sql{};    // --sql; wins over --table
};
base::Result<void> runAccountPreview(Env& env, std::string_view acId, const accountPreviewOptions& opt);

// Prints the preview's columns and rows as a table titled with `label`.
void renderAccountPreview(Env& env, const base::json::Value& data, std::string_view label);

// --- connection test and creation --------------------------------------------

// The connection flags of `account test` and `account create`.
struct connectionFlags {
  std::string config{};  // --config: the whole JSON object; the others are then ignored
  std::string host{};
  std::string port{};
  std::string database{};
  std::string user{};
  std::string password{};
  std::string schema{};
  std::string name{};
};

base::Result<base::json::Value> buildDBConfigFromFlags(const connectionFlags& flags);
// The request body: "name" and "uId" at the top, every other member under
// "authConfig" with a non-empty string password Base64-encoded; a
// connection object that already holds "authConfig" is the body as it is.
base::json::Value wrapAuthConfig(const base::json::Value& connection);

base::Result<void> runAccountTest(Env& env, std::string_view cnId, const connectionFlags& flags);
base::Result<void> runAccountCreate(Env& env, std::string_view cnId, const connectionFlags& flags);

// Standard Base64 (RFC 4648 alphabet, "=" padding) of the bytes.
std::string encodeBase64(std::string_view bytes);

// --- refresh, rename, delete ---------------------------------------------------

base::Result<void> runAccountRefresh(Env& env, std::string_view acId);
base::Result<void> runAccountRename(Env& env, std::string_view acId, std::string_view newName);
base::Result<void> runAccountDelete(Env& env, std::string_view acId, bool yes);

inline constexpr int kMaxAccountNameUnits = 50;

// Trims the name; refuses an empty one and one longer than 50 UTF-16 code units.
base::Result<std::string> normalizeAccountName(std::string_view name);

// GET `path` as an account detail: the payload, or an error for a failed
// request, a text that is not a JSON object, or the literal null.
base::Result<base::json::Value> getAccountForRename(clifetch::APIClient& client, std::string_view path);

struct accountRenameResult {
  std::string oldName;
  bool changed = false;
};
// Checks the account, writes the new name unless it is already in effect,
// and reads the account back to confirm it.
base::Result<accountRenameResult> renameAccountWithClient(clifetch::APIClient& client, std::string_view acId,
                                                          std::string_view newName);

}  // namespace commands
