/*
 * Works out a sentence that gives a CSV file's data row count or says why there is none. The
 * options are checked before the file is touched; then a sample settles what they leave open, and
 * only then is the whole file counted. Each failure returns its own sentence.
 */
#include "datafile/rowcount.h"

#include "base/fmt.h"
#include "datafile/csvcount.h"
#include "datafile/delimiter.h"
#include "datafile/encoding.h"
#include "datafile/sniff.h"

namespace datafile {

std::string describeFileRowCount(std::string_view kind, const std::string& path, std::string_view delimiter,
                                 std::string_view encoding) {
  if (kind != "csv") return "Excel 需上传后由服务端解析，此处无法预先统计";
  std::optional<char32_t> given;
  if (!delimiter.empty()) {
    given = csvDelimiterRune(delimiter);
    if (!given) return base::Format("无法预统计（分隔符 %q 无法识别，以服务端解析为准）", delimiter);
  }
  const std::optional<Encoding> decoder = csvDecoder(encoding);
  if (!decoder) return base::Format("无法预统计（编码 %s 本地不支持解码，需上传后由服务端解析）", encoding);

  auto sample = readCSVSample(path, kCSVSampleLimit);
  if (!sample) return base::Format("统计失败 (%v)", sample.error());
  // A named encoding is taken at its word; only without one is the sample searched for signs of an
  // incompatible encoding.
  if (encoding.empty()) {
    if (std::string found = sniffNonASCIICompatible(*sample); !found.empty())
      return base::Format(
          "无法预统计（编码由服务端自动探测，文件疑似 %s，本地无法按字节计数；传 --encoding 后仍需服务端解析）",
          found);
  }

  char32_t delim;
  if (given) {
    delim = *given;
    // An ASCII delimiter is the same byte in the supported encodings, but U+FF0C is EF BC 8C in
    // UTF-8 and A3 AC in GBK.
    if (delim >= 0x80 && encoding.empty() && !sampleProvablyUTF8(*sample))
      return base::Format(
          "无法预统计（分隔符 %s 是非 ASCII 字符而编码由服务端自动探测，本地无法确定其字节形式；传 --encoding "
          "可得到准确预统计）",
          base::QuoteRune(delim));
  } else {
    const std::optional<char32_t> sniffed = sniffCSVDelimiter(*sample);
    if (!sniffed) return "无法预统计（分隔符由服务端自动探测，本地无法唯一判定；传 --delimiter 可得到准确预统计）";
    delim = *sniffed;
  }

  // An empty encoding text has become kUTF8 by now, so the bytes are counted as they are.
  auto rows = countCSVDataRows(path, delim, *decoder);
  if (!rows) return base::Format("统计失败 (%v)", rows.error());
  if (given) return base::Format("%d 行（不含表头）", *rows);
  return base::Format("%d 行（不含表头；分隔符按本地探测为 %s，与服务端探测不一致时以上传后解析为准）", *rows,
                      describeDelimiterRune(delim));
}

}  // namespace datafile
