/*
 * Checks that the header row of a CSV file fits the columns of a target dataset, first by count
 * and then by name at each position. The dataset side is reduced to its physical columns, and the
 * file side is decoded and split with a delimiter the caller passes in. csvHeaderDelimiter finds
 * such a delimiter from a given text or from a sample of the file. Mismatches come back as one
 * error that lists the differences and names the flag that skips the check.
 */
#include <unistd.h>

#include "base/fmt.h"
#include "base/strings.h"
#include "commands/dataset/file_data.h"
#include "datafile/csvreader.h"
#include "datafile/delimiter.h"
#include "datafile/sniff.h"
#include "datafile/source.h"

namespace commands {

namespace json = base::json;
using json::Array;
using json::Value;

namespace {

bool nonEmptyObject(const Value& v) { return v.IsObject() && !v.AsObject().empty(); }

constexpr std::string_view kSkipHint = "使用 --skip-schema-check 可跳过此校验（风险: 替换后数据可能全部为 null）";

// The first record of the file, decoded from `encoding`, a leading
// byte-order mark skipped.
base::Result<std::vector<std::string>> readCSVHeader(datafile::ByteSource& file, char32_t delimiter,
                                                     datafile::Encoding encoding) {
  // Declared outside the `if` because `in` may point into it: the decoding source has to live
  // until the reader has read its record. UTF-8 input needs no decoder and is read straight from
  // `file`.
  std::optional<datafile::DecodingSource> decoded;
  datafile::ByteSource* in = &file;
  if (encoding != datafile::Encoding::kUTF8) {
    auto decoder = datafile::Decoder::Open(encoding);
    if (!decoder) return base::Fail(decoder.error());
    in = &decoded.emplace(file, std::move(*decoder));
  }
  auto reader = datafile::CSVReader::Open(*in, delimiter);
  if (!reader) return base::Fail(reader.error());
  std::vector<std::string> fields;
  auto more = reader->Read(fields);
  if (!more) return base::Fail(more.error());
  // A read that succeeds but yields no record means the input had none, which is reported apart
  // from a parse error.
  if (!*more) return base::Fail(base::NewError("文件中没有任何记录"));
  return fields;
}

}  // namespace

// Leaves out columns that have a formula, a consolidation or filter settings, as well as unnamed
// ones. The order of the rest is kept, because it is compared with the header by position: id,
// total (with a formula), city gives id, city.
std::vector<std::string> physicalColumnNames(const Array& columns) {
  std::vector<std::string> names;
  for (const Value& column : columns) {
    if (!column.IsObject()) continue;
    if (!column["formula"].AsString().empty()) continue;
    if (nonEmptyObject(column["consolidation"]) || nonEmptyObject(column["fieldFilterSettings"])) continue;
    if (const std::string& name = column["name"].AsString(); !name.empty()) names.push_back(name);
  }
  return names;
}

std::string textListForm(const std::vector<std::string>& items) {
  return json::DefaultText(Value(Array(items.begin(), items.end())));
}

// Keeps the first `n` items and adds one that tells how many were cut: 12 names with n = 10 give
// 11 entries, the last being "...(2 more)". Lists of up to `n` items come back unchanged.
std::vector<std::string> truncateSlice(const std::vector<std::string>& items, std::size_t n) {
  if (items.size() <= n) return items;
  std::vector<std::string> out(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
  out.push_back(base::Format("...(%d more)", items.size() - n));
  return out;
}

// Tries the given delimiter, then the one sniffed from a sample, then a comma. A given text that
// yields no delimiter falls through to sniffing, and an unreadable file is no error here;
// validateCSVSchemaMatch opens the path itself and reports that.
char32_t csvHeaderDelimiter(const std::string& path, std::string_view delimiter) {
  if (!delimiter.empty()) {
    if (std::optional<char32_t> given = datafile::csvDelimiterRune(delimiter)) return *given;
  }
  if (auto sample = datafile::readCSVSample(path, datafile::kCSVSampleLimit)) {
    if (std::optional<char32_t> sniffed = datafile::sniffCSVDelimiter(*sample)) return *sniffed;
  }
  return ',';
}

base::Result<void> validateCSVSchemaMatch(const std::string& path, const Array& columns, char32_t delimiter,
                                          datafile::Encoding encoding) {
  if (columns.empty()) return {};
  const std::vector<std::string> names = physicalColumnNames(columns);

  auto file = datafile::FileSource::Open(path);
  if (!file) return base::Fail(base::Errorf("无法读取 CSV 文件: %w", file.error()));
  char head[3];
  // Three bytes are the length of a UTF-8 byte-order mark. A shorter file gives a smaller `*got`,
  // so the comparison below fails and reading starts again at the beginning.
  auto got = datafile::ReadFull(*file, head, sizeof head);
  if (!got) return base::Fail(base::Errorf("无法读取 CSV 文件: %w", got.error()));
  // Bytes read ahead that were no byte-order mark are read again.
  if (std::string_view(head, *got) != "\xEF\xBB\xBF") ::lseek(file->fd(), 0, SEEK_SET);
  auto header = readCSVHeader(*file, delimiter, encoding);
  if (!header) return base::Fail(base::Errorf("无法解析 CSV header: %w", header.error()));

  // Equal counts are also what lets the loop below use one index for both lists.
  if (header->size() != names.size())
    return base::Fail(base::Errorf("schema 不一致: CSV 有 %d 列, 目标数据集有 %d 列。\n  CSV 列: %s\n  目标列: %s\n%s",
                                   header->size(), names.size(), textListForm(truncateSlice(*header, 10)),
                                   textListForm(truncateSlice(names, 10)), kSkipHint));
  // Differences are collected rather than returned at the first one, so a single run shows them
  // all. Positions in the text count from 1.
  std::vector<std::string> diffs;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Blanks around a name and a byte-order mark before it do not count as a difference, but
    // letter case does. The message quotes both names untrimmed.
    const std::string_view field = base::TrimSpace(datafile::skipUTF8BOM((*header)[i]));
    if (field != base::TrimSpace(names[i]))
      diffs.push_back(base::Format("  列 %d: CSV=%q, 目标=%q", i + 1, (*header)[i], names[i]));
  }
  if (!diffs.empty())
    return base::Fail(base::Errorf("schema 不一致: %d 列名不匹配\n%s\n%s", diffs.size(), base::Join(diffs, "\n"),
                                   kSkipHint));
  return {};
}

}  // namespace commands
