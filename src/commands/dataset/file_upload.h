// Uploading local data files to the server and choosing the Excel sheet:
// the two server steps that every file import takes (dataset import,
// replace-data and append-data). The server parses the uploaded files and
// answers with one ticket per file; the chosen sheets are then confirmed,
// and the confirmation's dataset descriptions (dsInfos) are what the final
// import request carries, after the caller has laid its own members over
// them. Also here: the --sheet rules of the three commands.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "clifetch/client.h"

namespace commands {

// The client view of the upload: Do and DoMultipart.
using uploadAPIClient = clifetch::APIClient;

// The file kinds of datafile::detectFileType, as they go into the upload
// path and the confirmation's "fileType".
inline constexpr std::string_view kFileKindCSV = "csv";
inline constexpr std::string_view kFileKindExcel = "excel";

struct uploadResult {
  // The tickets after sheet selection, in the response's order: exactly
  // what the confirmation sent as "selectedSheets".
  base::json::Array selectedSheets;
  // The confirmation's dataset descriptions, one level of nesting
  // flattened; each is an object that the caller extends before the import.
  base::json::Array dsInfos;
};

// Uploads `paths` (POST multipart /api/import/upload-files/<kind>, the
// files as file0, file1, ...), selects the sheet of every Excel ticket and
// confirms the tickets (POST /api/import/selected-sheets, "merge" true when
// `originDsId` is given). Without an origin exactly one path is allowed.
// Prints nothing.
base::Result<uploadResult> uploadFileAndParseSheets(uploadAPIClient& client, std::string_view kind,
                                                    const std::vector<std::string>& paths,
                                                    std::string_view originDsId, std::string_view sheet);

// Chooses one sheet among `elements` (the ticket's sheets.elements): the
// last one labelled exactly `sheet`, or the only one when `sheet` is empty;
// the ticket's "sheetIds" becomes [its position] and "sheets" [its label].
base::Result<void> selectExcelSheet(base::json::Object& ticket, const base::json::Array& elements,
                                    std::string_view sheet);

// Refuses a --sheet for a file that is not an Excel workbook.
base::Result<void> validateSheetOption(std::string_view kind, std::string_view sheet);

// The sheet line of the replace and append plans; nothing for a CSV file.
void printDryRunSheetSelection(std::ostream& out, std::string_view kind, std::string_view sheet);

}  // namespace commands
