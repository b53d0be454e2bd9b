// The user's overrides of how the server parses an uploaded file: the header
// row (Excel), the encoding and delimiter (CSV) and per-column types, laid
// over the dataset descriptions of the upload (file_upload.h) as the members
// the server reads; and the two checks of `dataset import` against the
// server's parse preview. Shared by dataset import, replace-data and
// append-data; the delimiter names themselves are datafile's
// (normalizeCSVDelimiter in datafile/delimiter.h).
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "clifetch/client.h"

namespace commands {

// The types --col-type accepts, in the order the messages list them.
inline constexpr std::string_view kAllowedColTypes[] = {"INT",    "LONG",   "SHORT",     "FLOAT", "DOUBLE",
                                                        "STRING", "DATE",   "TIMESTAMP", "BOOL"};
bool isAllowedColType(std::string_view type);

// Column name (trimmed, case kept) -> type; empty when no --col-type was given.
using colTypeOverrides = std::map<std::string, std::string>;

// Each value is "name=type", split at its last "=" (so a name may hold
// "="); the name is trimmed, the type trimmed and upper-cased. The last
// value for a name wins; a change of type is warned about on `warn`.
base::Result<colTypeOverrides> parseColTypeOverrides(const std::vector<std::string>& values, std::ostream& warn);

// Sets, on every description that is an object: "customHeader" (header row
// minus 1) for a header row above 1, "encoding" (upper-cased),
// "delimiter" and, for USERDEFINE, "delimiterValue", and a fresh
// "column_types" object when there are overrides.
void applyImportParseOverrides(base::json::Array& dsInfos, std::int64_t headerRow, std::string_view encoding,
                               std::string_view delimiterName, const colTypeOverrides& overrides,
                               std::string_view delimiterValue);

// The server's parse preview of one description (POST
// /api/import/preview-batch-files with the description as the body).
inline constexpr std::string_view kImportPreviewPath = "/api/import/preview-batch-files";

// Drops the overrides whose column the server's preview does not list, from
// `overrides` and from every description's "column_types" (an object left
// empty goes too), with a warning naming them and the available columns.
// Advisory: a failed or undecodable preview changes nothing.
void validateColTypeNames(clifetch::APIClient& client, base::json::Array& dsInfos, colTypeOverrides& overrides,
                          std::ostream& warn);

// Refuses a parse that collapsed the file into one column whose header
// still holds a delimiter character (",", ";", "|", tab); one column
// without one only warns. A failed preview warns and lets the import go on.
base::Result<void> validateImportParsedColumns(clifetch::APIClient& client, const base::json::Array& dsInfos,
                                               std::ostream& warn);

}  // namespace commands
