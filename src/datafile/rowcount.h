// The row-count line of the replace-data and append-data plans.
#pragma once

#include <string>
#include <string_view>

namespace datafile {

// How many data rows the local file holds, as one sentence for the plan,
// worked out before anything is uploaded. `kind` is detectFileType's
// ("csv" or "excel"); `delimiter` and `encoding` are the --delimiter and
// --encoding texts, empty when not given. Never fails: an Excel file, an
// unknown delimiter or encoding, an encoding that is not ASCII-compatible,
// a delimiter that cannot be told, and any read failure each give their own
// sentence instead of a count.
std::string describeFileRowCount(std::string_view kind, const std::string& path, std::string_view delimiter,
                                 std::string_view encoding);

}  // namespace datafile
