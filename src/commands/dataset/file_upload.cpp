/*
 * Sends local files to the server, settles which sheet of each is wanted and returns the dataset
 * descriptions that the server gives on confirmation. uploadFileAndParseSheets drives the
 * sequence: upload, read the tickets, edit a copy of each, post them all back. For Excel the edit
 * is done by selectExcelSheet, whose first error ends the run before anything is confirmed. The
 * two option functions need no client, so callers can use them ahead of any request.
 */
#include "commands/dataset/file_upload.h"

#include "base/fmt.h"
#include "base/strings.h"

namespace commands {

namespace json = base::json;
using json::Array;
using json::Object;
using json::Value;

namespace {

constexpr std::string_view kUploadPath = "/api/import/upload-files/";
constexpr std::string_view kSelectedSheetsPath = "/api/import/selected-sheets";

// The upload's tickets: the payload's "tickets" array, else a top-level
// "response" array.
const Array* uploadTickets(const Value& decoded) {
  // Presence decides, not content: an empty "tickets" array still wins over "response", and the
  // caller then fails for lack of file information.
  if (const Array* tickets = json::GetArray(json::payloadOf(decoded).AsObject(), "tickets")) return tickets;
  return json::GetArray(decoded.AsObject(), "response");
}

// The confirmation's descriptions: a top-level "dsInfos" array, else that
// of the payload.
const Array* confirmedDsInfos(const Value& decoded) {
  if (const Array* infos = json::GetArray(decoded.AsObject(), "dsInfos")) return infos;
  return json::GetArray(json::payloadOf(decoded).AsObject(), "dsInfos");
}

// Opens a single level: [{a}, [{b}, {c}], 5] becomes [{a}, {b}, {c}]. Items that are neither
// object nor array are dropped.
Array flattenOneLevel(const Array& items) {
  Array out;
  for (const Value& item : items) {
    if (item.IsObject()) {
      out.push_back(item);
    } else if (item.IsArray()) {
      for (const Value& inner : item.AsArray()) out.push_back(inner);
    }
  }
  return out;
}

}  // namespace

base::Result<void> selectExcelSheet(Object& ticket, const Array& elements, std::string_view sheet) {
  if (elements.empty()) return base::Fail(base::NewError("BI 后端未返回可导入的 Excel Sheet"));
  std::vector<std::string> labels;
  for (const Value& e : elements) labels.push_back(e["label"].AsString());
  std::size_t chosen = 0;
  if (!sheet.empty()) {
    bool found = false;
    // The scan doesn't stop at a match, so with labels A, B, A and sheet "A", `chosen` ends as 2.
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels[i] == sheet) {
        chosen = i;
        found = true;
      }
    }
    if (!found)
      return base::Fail(base::Errorf("Excel 中不存在 Sheet %q；可选 Sheet: %s", sheet, base::Join(labels, ", ")));
  } else if (labels.size() > 1) {
    return base::Fail(base::Errorf("Excel 文件包含多个 Sheet，必须使用 --sheet 指定一个；可选 Sheet: %s",
                                   base::Join(labels, ", ")));
  }
  // For labels 一月, 二月 and sheet "二月" this writes [1] and ["二月"]. The second line replaces the
  // server's "sheets" object, so anything needed from it must be read before this point.
  ticket["sheetIds"] = Array{Value(static_cast<double>(chosen))};
  ticket["sheets"] = Array{Value(labels[chosen])};
  return {};
}

base::Result<void> validateSheetOption(std::string_view kind, std::string_view sheet) {
  if (!sheet.empty() && kind != kFileKindExcel)
    return base::Fail(base::NewError("--sheet 仅适用于 Excel 文件（.xlsx/.xls）"));
  return {};
}

void printDryRunSheetSelection(std::ostream& out, std::string_view kind, std::string_view sheet) {
  if (kind != kFileKindExcel) return;
  if (!sheet.empty())
    out << base::Format("Sheet: %s（真实执行时由 BI 后端校验）\n", sheet);
  else
    out << "Sheet: 单 Sheet 自动选择；多 Sheet 文件真实执行时必须通过 --sheet 指定\n";
}

base::Result<uploadResult> uploadFileAndParseSheets(uploadAPIClient& client, std::string_view kind,
                                                    const std::vector<std::string>& paths,
                                                    std::string_view originDsId, std::string_view sheet) {
  if (originDsId.empty() && paths.size() != 1)
    return base::Fail(base::Errorf("dataset import 每次只能上传一个文件，实际收到 %d 个", paths.size()));

  clifetch::FormFiles files;
  // The form keys count from zero: two paths go out as file0 and file1.
  for (std::size_t i = 0; i < paths.size(); ++i) files["file" + std::to_string(i)] = paths[i];
  auto uploaded = client.DoMultipart("POST", std::string(kUploadPath) + std::string(kind), files, {});
  if (!uploaded) return base::Fail(base::Errorf("上传文件失败: %w", uploaded.error()));
  auto decoded = json::unwrapJSON(*uploaded);
  if (!decoded) return base::Fail(base::Errorf("解析上传响应失败: %w", decoded.error()));
  const Array* tickets = uploadTickets(*decoded);
  if (!tickets || tickets->empty()) return base::Fail(base::NewError("上传成功但未返回文件信息"));

  uploadResult result;
  for (const Value& t : *tickets) {
    if (!t.IsObject()) continue;
    // The tickets belong to the decoded response and are const, so the edits below go to a copy.
    Value ticket = t;
    Object& o = ticket.MutObject();
    if (kind == kFileKindExcel) {
      const Object* sheets = json::GetObject(o, "sheets");
      if (!sheets) return base::Fail(base::NewError("BI 后端未返回 Excel Sheet 信息"));
      const Array* elements = json::GetArray(*sheets, "elements");
      // A missing "elements" becomes an empty list, which selectExcelSheet reports as an error.
      // The copy also stays intact when that call replaces the ticket's "sheets".
      const Array listed = elements ? *elements : Array{};
      if (auto ok = selectExcelSheet(o, listed, sheet); !ok) return base::Fail(ok.error());
    } else if (!o.contains("sheetIds")) {
      o["sheetIds"] = Array{Value(0)};
      o["sheets"] = Array{Value(0)};
    }
    result.selectedSheets.push_back(std::move(ticket));
  }

  Object body{{"selectedSheets", result.selectedSheets}, {"merge", !originDsId.empty()}, {"fileType", kind}};
  if (!originDsId.empty()) body["originDsId"] = originDsId;
  auto confirmed = client.Do("POST", kSelectedSheetsPath, json::WriteCompact(Value(std::move(body))));
  if (!confirmed) return base::Fail(base::Errorf("确认数据表失败: %w", confirmed.error()));
  auto answer = json::unwrapJSON(*confirmed);
  if (!answer) return base::Fail(base::Errorf("解析确认响应失败: %w", answer.error()));
  // A confirmation without "dsInfos" leaves the list empty and is no error here, so callers must
  // check the count.
  if (const Array* infos = confirmedDsInfos(*answer)) result.dsInfos = flattenOneLevel(*infos);
  return result;
}

}  // namespace commands
