#include "datafile/filecheck.h"

#include <dlfcn.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "base/fmt.h"
#include "base/strings.h"
#include "datafile/source.h"

namespace datafile {
namespace {

constexpr char kOLESignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr const char* kZIPSignatures[] = {"PK\x03\x04", "PK\x05\x06", "PK\x07\x08"};

// The few libzip entry points we use. libzip (and the libcrypto it
// brings) is loaded on first use only, so that no other run of the program
// pays for loading it: only a file named .csv that begins like a ZIP needs
// it.
struct LibZip {
  decltype(&::zip_fdopen) fdopen;
  decltype(&::zip_get_num_entries) numEntries;
  decltype(&::zip_get_name) getName;
  decltype(&::zip_discard) discard;
};

template <class F>
bool Resolve(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(::dlsym(lib, name));
  return fn != nullptr;
}

// Loaded once per process and never unloaded; null when it can't be.
const LibZip* LoadLibZip() {
  static std::once_flag once;
  static const LibZip* api = nullptr;
  std::call_once(once, [] {
    void* lib = ::dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    LibZip z{};
    if (!Resolve(lib, "zip_fdopen", z.fdopen) || !Resolve(lib, "zip_get_num_entries", z.numEntries) ||
        !Resolve(lib, "zip_get_name", z.getName) || !Resolve(lib, "zip_discard", z.discard))
      return;
    api = new LibZip(z);
  });
  return api;
}

// The entry names of the ZIP behind `fd` show an XLSX workbook. The archive
// reads its own duplicate of the descriptor, so the file it lists is the
// one whose first bytes were read. nullopt when it is no readable archive
// (or libzip is missing).
std::optional<bool> ListsXLSXParts(int fd) {
  const LibZip* zip = LoadLibZip();
  if (zip == nullptr) return std::nullopt;
  const int own = ::dup(fd);
  if (own < 0) return std::nullopt;
  ::lseek(own, 0, SEEK_SET);
  int err = 0;
  zip_t* za = zip->fdopen(own, ZIP_RDONLY, &err);
  if (za == nullptr) {
    ::close(own);
    return std::nullopt;
  }
  bool workbook = false, contentTypes = false;
  const zip_int64_t n = zip->numEntries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip->getName(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name == nullptr) continue;
    if (std::strcmp(name, "xl/workbook.xml") == 0) workbook = true;
    if (std::strcmp(name, "[Content_Types].xml") == 0) contentTypes = true;
  }
  zip->discard(za);  // libzip owns `own` once the archive is open
  return workbook && contentTypes;
}

}  // namespace

std::string_view fileExtension(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '.') return path.substr(i - 1);
    if (c == '/' || c == '\\') break;
  }
  return {};
}

std::string_view fileBaseName(std::string_view path) { return base::BaseName(path, true); }

std::string detectFileType(std::string_view path) {
  const std::string ext = base::ToLowerText(fileExtension(path));
  if (ext == ".csv") return "csv";
  if (ext == ".xls" || ext == ".xlsx") return "excel";
  return "";
}

base::Result<std::string> detectImportBatchFileType(const std::vector<std::string>& paths) {
  std::string kind;
  for (const std::string& path : paths) {
    const std::string k = detectFileType(path);
    if (k.empty())
      return base::Fail(base::Errorf("文件 %s 格式不受支持，仅支持 .csv, .xlsx, .xls", fileBaseName(path)));
    if (!kind.empty() && k != kind)
      return base::Fail(base::NewError("不支持在同一次导入中混合 CSV 和 Excel 文件，请按文件类型分批导入"));
    kind = k;
  }
  return kind;
}

base::Result<void> validateImportFileContent(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (base::ToLowerText(fileExtension(path)) != ".csv") continue;
    auto found = detectNonCSVContainer(path);
    if (!found) return base::Fail(base::Errorf("检查文件 %s 的实际格式失败: %w", fileBaseName(path), found.error()));
    if (!found->empty())
      return base::Fail(base::Errorf(
          "文件 %s 的扩展名是 .csv，但实际内容是 %s，已拒绝导入；请恢复正确的 Excel 扩展名后重试",
          fileBaseName(path), *found));
  }
  return {};
}

base::Result<std::string> detectNonCSVContainer(const std::string& path) {
  auto file = FileSource::Open(path);
  if (!file) return base::Fail(file.error());
  char head[8];
  auto got = ReadFull(*file, head, sizeof head);
  if (!got) return base::Fail(got.error());
  const std::string_view bytes(head, *got);
  if (bytes == std::string_view(kOLESignature, 8)) return std::string("Excel/OLE 复合文档");
  if (bytes.size() >= 4) {
    for (const char* sig : kZIPSignatures) {
      if (!bytes.starts_with(std::string_view(sig, 4))) continue;
      const std::optional<bool> xlsx = ListsXLSXParts(file->fd());
      return std::string(xlsx.value_or(false) ? "Excel XLSX 容器" : "ZIP 容器");
    }
  }
  return std::string();
}

}  // namespace datafile
