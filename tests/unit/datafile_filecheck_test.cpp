/*
 * Checks that an import file's kind is taken from its extension alone, and that a file named .csv
 * is then opened to see whether its bytes are really a workbook or archive. The archives are not
 * stored fixtures: Zip() assembles them in memory through Put16 and Put32, and TempDir puts them
 * on disk under the name under test. Detection and validation run on the same file, so the label
 * found must reappear in the refusal text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "clifetch_test_util.h"
#include "datafile/filecheck.h"

namespace datafile {
namespace {

using clifetch::testing::TempDir;

// ZIP integers are little-endian, so the low byte goes first: 20 becomes 14 00. Put32 keeps the
// same order by writing its low half first.
void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<std::uint16_t>(v >> 16));
}

// A ZIP archive of empty stored entries with these names.
std::string Zip(const std::vector<std::string>& names) {
  std::string local, central;
  for (const std::string& name : names) {
    // Taken before the entry's header is appended, so it is where that header starts. A local
    // header here is 30 bytes plus the name: after a first entry "xl/workbook.xml" (15 bytes) the
    // second offset is 45.
    const auto offset = static_cast<std::uint32_t>(local.size());
    local += "PK\x03\x04";
    Put16(local, 20);  // version needed
    for (int i = 0; i < 5; ++i) Put16(local, 0);  // flags, method, time, date, crc low
    Put16(local, 0);   // crc high
    Put32(local, 0);   // sizes
    Put32(local, 0);
    Put16(local, static_cast<std::uint16_t>(name.size()));
    Put16(local, 0);
    local += name;
    central += "PK\x01\x02";
    Put16(central, 20);
    Put16(central, 20);
    for (int i = 0; i < 4; ++i) Put16(central, 0);  // flags, method, time, date
    Put32(central, 0);                               // crc
    Put32(central, 0);
    Put32(central, 0);
    Put16(central, static_cast<std::uint16_t>(name.size()));
    for (int i = 0; i < 4; ++i) Put16(central, 0);  // extra, comment, disk, internal attributes
    Put32(central, 0);                               // external attributes
    Put32(central, offset);
    central += name;
  }
  // The end record closes the archive. Local headers start at byte 0 with the central directory
  // right behind them, so local.size() doubles as the directory's offset. With no names only this
  // 22-byte record remains, and the file then starts with PK 05 06 instead of PK 03 04.
  std::string out = local + central + "PK\x05\x06";
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint16_t>(names.size()));
  Put16(out, static_cast<std::uint16_t>(names.size()));
  Put32(out, static_cast<std::uint32_t>(central.size()));
  Put32(out, static_cast<std::uint32_t>(local.size()));
  Put16(out, 0);
  return out;
}

TEST(FileCheck, KindByExtension) {
  struct Case {
    std::string path, ext, kind;
  };
  // The extension keeps its case while the kind ignores it. Both slash styles end a directory
  // name, so the dot in "dir.csv\\table" does not count. A trailing dot gives the extension "."
  // and no kind.
  const Case cases[] = {
      {"data.csv", ".csv", "csv"},         {"DATA.Csv", ".Csv", "csv"},     {"report.XLSX", ".XLSX", "excel"},
      {"old.xls", ".xls", "excel"},        {"data.tar.csv", ".csv", "csv"}, {".csv", ".csv", "csv"},
      {"data", "", ""},                    {"dir.csv/data", "", ""},        {"dir.csv\\table", "", ""},
      {"C:\\in\\sales.csv", ".csv", "csv"}, {"data.json", ".json", ""},     {"data.", ".", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileExtension(c.path), c.ext) << c.path;
    EXPECT_EQ(detectFileType(c.path), c.kind) << c.path;
  }
  EXPECT_EQ(fileBaseName("C:\\in/sub\\sales.csv"), "sales.csv");
}

TEST(FileCheck, OneKindPerImport) {
  EXPECT_EQ(detectImportBatchFileType({}).value(), "");
  EXPECT_EQ(detectImportBatchFileType({"a.csv", "b.CSV"}).value(), "csv");
  EXPECT_EQ(detectImportBatchFileType({"a.xls", "b.xlsx"}).value(), "excel");
  // Files are judged in list order. Here notes.txt comes before the first Excel file and is
  // reported as unsupported; in the next list b.xlsx already clashes with a.csv, so the mixing
  // error comes before notes.txt is reached.
  auto bad = detectImportBatchFileType({"a.csv", "dir/notes.txt", "c.xlsx"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "文件 notes.txt 格式不受支持，仅支持 .csv, .xlsx, .xls");
  auto mixed = detectImportBatchFileType({"a.csv", "b.xlsx", "notes.txt"});
  ASSERT_FALSE(mixed.has_value());
  EXPECT_EQ(mixed.error().Text(), "不支持在同一次导入中混合 CSV 和 Excel 文件，请按文件类型分批导入");
}

TEST(FileCheck, ContainersUnderACSVName) {
  TempDir dir;
  // The eight signature bytes followed by zeros are enough to be called OLE, although no real
  // document follows. Cut to seven bytes, the same content passes.
  const std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\0');
  struct Case {
    std::string name, content, want;
  };
  // The XLSX label needs both [Content_Types].xml and xl/workbook.xml, in either order and in
  // exactly this case; an archive lacking one is a plain ZIP. An unreadable archive is still a ZIP
  // by its signature. In the span case the marker replaces the first four bytes instead of being
  // inserted, so the stored offsets still hold.
  const Case cases[] = {
      {"plain.csv", "a,b\n1,2\n", ""},
      {"empty.csv", "", ""},
      {"short.csv", "PK\x03", ""},
      {"ole.csv", ole, "Excel/OLE 复合文档"},
      {"ole7.csv", ole.substr(0, 7), ""},
      {"book.csv", Zip({"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml"}), "Excel XLSX 容器"},
      {"book2.csv", Zip({"xl/workbook.xml", "[Content_Types].xml"}), "Excel XLSX 容器"},
      {"case.csv", Zip({"[Content_Types].xml", "XL/Workbook.xml"}), "ZIP 容器"},
      {"half.csv", Zip({"xl/workbook.xml"}), "ZIP 容器"},
      {"other.csv", Zip({"readme.txt"}), "ZIP 容器"},
      {"emptyzip.csv", Zip({}), "ZIP 容器"},
      {"broken.csv", "PK\x03\x04 not really an archive", "ZIP 容器"},
      // A spanning marker first: the archive is still listed.
      {"span.csv", "PK\x07\x08" + Zip({"xl/workbook.xml", "[Content_Types].xml"}).substr(4), "Excel XLSX 容器"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.name, c.content);
    auto found = detectNonCSVContainer(path);
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(*found, c.want) << c.name;
    auto checked = validateImportFileContent({path});
    if (c.want.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.name;
    } else {
      ASSERT_FALSE(checked.has_value()) << c.name;
      EXPECT_EQ(checked.error().Text(), "文件 " + c.name + " 的扩展名是 .csv，但实际内容是 " + c.want +
                                            "，已拒绝导入；请恢复正确的 Excel 扩展名后重试");
    }
  }
}

TEST(FileCheck, OnlyFilesNamedCSVAreOpened) {
  TempDir dir;
  const std::string book = Zip({"[Content_Types].xml", "xl/workbook.xml"});
  // A workbook under its own name, and CSV text under an Excel name, pass.
  EXPECT_TRUE(validateImportFileContent({dir.Write("book.xlsx", book), dir.Write("text.xls", "a,b\n")}).has_value());
  // A missing file raises no error here because its Excel extension keeps it from being opened.
  EXPECT_TRUE(validateImportFileContent({dir / "missing.xlsx"}).has_value());
  auto missing = validateImportFileContent({dir.Write("ok.csv", "a\n"), dir / "missing.CSV"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(),
            "检查文件 missing.CSV 的实际格式失败: open " + (dir / "missing.CSV") + ": no such file or directory");
  // A directory can be opened but not read, hence "read" in this message where the missing file
  // has "open".
  auto folder = validateImportFileContent({dir.Mkdir("folder.csv")});
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Text(), "检查文件 folder.csv 的实际格式失败: read " + (dir / "folder.csv") + ": is a directory");
  // The first refused file decides.
  auto first = validateImportFileContent({dir.Write("b1.csv", book), dir.Write("b2.csv", "PK\x05\x06")});
  // Both files would be refused, so the name in the message shows which one ended the check.
  ASSERT_FALSE(first.has_value());
  EXPECT_NE(first.error().Text().find("b1.csv"), std::string::npos);
}

}  // namespace
}  // namespace datafile
