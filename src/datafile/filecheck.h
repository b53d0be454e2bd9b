// Checks of local data files before an upload: the file kind by extension,
// one kind per import, and the content of files named .csv, so that an
// Excel workbook or another ZIP under a .csv name is refused before
// anything is sent. Only the local file system is touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace datafile {

// The extension of a path: from its last "." to the end, or empty when a
// "/" or "\" comes after the last dot or there is no dot.
std::string_view fileExtension(std::string_view path);

// The last element of a path, both "/" and "\" separating elements.
std::string_view fileBaseName(std::string_view path);

// "csv" for .csv, "excel" for .xls and .xlsx (in any case), else empty.
std::string detectFileType(std::string_view path);

// The one kind that the paths of an import share; an empty list gives an
// empty kind. Fails on the first path with no kind ("文件 %s 格式不受支持，
// 仅支持 .csv, .xlsx, .xls") or whose kind differs from the first one's.
base::Result<std::string> detectImportBatchFileType(const std::vector<std::string>& paths);

// Sniffs every path named .csv (in any case) and refuses the first that
// cannot be read or that holds a container.
base::Result<void> validateImportFileContent(const std::vector<std::string>& paths);

// "Excel/OLE 复合文档", "Excel XLSX 容器" or "ZIP 容器" for the container
// that the file's first bytes show, or empty. Reads 8 bytes; only for a ZIP
// signature is the archive's list of entry names read (nothing is
// decompressed). Fails only when the file cannot be opened or read.
base::Result<std::string> detectNonCSVContainer(const std::string& path);

}  // namespace datafile
