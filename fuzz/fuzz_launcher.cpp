// The Windows launcher logic over random launcher scripts, names and package
// files, on an npm layout in a private temporary folder: the result is a
// native executable of that layout or one of the refusals, never the
// launcher itself.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "clifetch/resolve.h"
#include "fuzz_common.h"

namespace {

namespace fs = std::filesystem;
using namespace clifetch;

// Creates the missing parent folders first, so callers can name a deep path directly. Truncating
// matters because package.json is rewritten for each input: a shorter text must not keep the tail
// of the longer one before it. Binary mode keeps the bytes as given.
void Write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) fuzz::Fail("write a layout file");
}

// node_modules/.bin                launchers are written here
// node_modules/@lumora/vexocli     the package, with its native file
// node_modules/@lumora/vexocli-lite  its "native file" is a directory
// node_modules/@lumora/vexoskill   the aggregate package, vexocli nested inside
// node_modules/@lumora/fuzzpkg     package.json comes from the input
struct Layout {
  fs::path root;
  fs::path bin;
  fs::path fuzzPackageJSON;

  // Builds the tree once. Afterwards an input changes only fuzzPackageJSON and one launcher in
  // bin, so the other files stay valid for every later run.
  Layout() {
    std::string tmpl = (fs::temp_directory_path() / "vexo-fuzz-launcher-XXXXXX").string();
    // mkdtemp replaces the six X characters inside tmpl itself, so the string must be writable and
    // holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data())) fuzz::Fail("mkdtemp");
    // Resolves symbolic links in the temporary path, because the answer is later compared with
    // root as a text prefix.
    root = fs::canonical(tmpl);
    const fs::path nm = root / "node_modules";
    const fs::path lumora = nm / "@lumora";
    bin = nm / ".bin";
    fs::create_directories(bin);
    Write(lumora / "vexocli" / "package.json", R"({"name": "@lumora/vexocli"})");
    Write(lumora / "vexocli" / "bin" / "run.js", "");
    Write(lumora / "vexocli" / "binaries" / "vexocli-win32-x64.exe", "MZ");
    Write(lumora / "vexocli-lite" / "package.json", R"({"name": "@lumora/vexocli-lite"})");
    Write(lumora / "vexocli-lite" / "bin" / "run.js", "");
    // The name is right but it is a folder, so a resolver that only tests for existence would
    // return it and fail the later "is a file" check.
    fs::create_directories(lumora / "vexocli-lite" / "binaries" / "vexocli-lite-win32-x64.exe");
    Write(lumora / "vexoskill" / "package.json", R"({"name": "@lumora/vexoskill"})");
    Write(lumora / "vexoskill" / "bin" / "vexocli.js", "");
    const fs::path nested = lumora / "vexoskill" / "node_modules" / "@lumora" / "vexocli";
    Write(nested / "package.json", R"({"name": "@lumora/vexocli"})");
    Write(nested / "binaries" / "vexocli-win32-x64.exe", "MZ");
    fuzzPackageJSON = lumora / "fuzzpkg" / "package.json";
    // Gives the input several script paths to point at: two names under bin, one in other letter
    // case, and one outside bin.
    for (const char* script : {"bin/run.js", "bin/vexocli.js", "BIN/Run.JS", "lib/run.js"})
      Write(lumora / "fuzzpkg" / script, "");
    // Both native names exist here, so a random package.json can lead to either kind and still
    // find a file.
    Write(lumora / "fuzzpkg" / "binaries" / "vexocli-win32-x64.exe", "MZ");
    Write(lumora / "fuzzpkg" / "binaries" / "vexocli-lite-win32-x64.exe", "MZ");
    Write(fuzzPackageJSON, "{}");
  }
};

// The layout is built on the first call and shared by all inputs in the process. It is never
// deleted, so its paths are still usable when the exit handler runs.
const Layout& TheLayout() {
  static const Layout* layout = [] {
    auto* l = new Layout();
    // The handler calls TheLayout() again, which works because it runs at exit, long after the
    // static is set. Calling it directly inside this initializer would re-enter the
    // initialization.
    std::atexit([] {
      std::error_code ec;
      // The error_code overload keeps a failed removal from throwing during exit.
      fs::remove_all(TheLayout().root, ec);
    });
    return l;
  }();
  return *layout;
}

// A file name from the input: no separators, no NUL, never "." or "..".
std::string FileName(std::string s) {
  // A slash would move the file out of bin, and a NUL would end the path early in system calls.
  // For example "a/b.cmd" becomes "a_b.cmd".
  for (char& c : s)
    if (c == '/' || c == '\0') c = '_';
  // These three would name the folder itself or its parent instead of a file in it.
  if (s.empty() || s == "." || s == "..") s = "x.cmd";
  return s.substr(0, 200);
}

bool StartsWithAny(const std::string& s, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes)
    if (s.starts_with(p)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Layout& layout = TheLayout();
  FuzzedDataProvider p(data, size);

  static const char* kNames[] = {"vexocli.cmd", "vexocli-lite.cmd", "VexoCli.BAT", "vexocli-lite.bat",
                                 "tool.cmd",    "vexocli.exe",      "vexocli.cmd.bat"};
  // Values 0 to 6 pick a fixed name, and 7 takes one from the input. The fixed names mix letter
  // case, a double extension and an .exe, so both sides of the IsBatchFile test below are reached.
  const int pick = p.ConsumeIntegralInRange<int>(0, 7);
  const std::string name = pick < 7 ? kNames[pick] : FileName(p.ConsumeRandomLengthString(40));
  static const char* kArchs[] = {"amd64", "x64", "arm64", ""};
  const std::string arch = kArchs[p.ConsumeIntegralInRange<int>(0, 3)];
  // One value in sixteen leaves the launcher unwritten, which exercises the resolver on a script
  // that does not exist.
  const bool writeLauncher = p.ConsumeIntegralInRange<int>(0, 15) != 0;
  Write(layout.fuzzPackageJSON, p.ConsumeRandomLengthString(200));
  // Takes all that is left, so it has to come after every other draw from p.
  const std::string script = p.ConsumeRemainingBytesAsString();

  const fs::path launcher = layout.bin / name;
  std::error_code ec;
  if (writeLauncher) Write(launcher, script);

  const std::string launcherText = launcher.string();
  auto res = ResolveNativeCLIExecutableForPlatform(launcherText, "windows", arch);
  // The order of the branches matters: a path that is not a batch file must succeed unchanged,
  // even if no such file exists. Only batch files may be refused.
  if (!IsBatchFile(launcherText)) {
    fuzz::Check(res && res->path == launcherText, "a path that is not a launcher is kept");
  } else if (res) {
    const std::string& path = res->path;
    fuzz::Check(!IsBatchFile(path), "a launcher is never the answer", path);
    // The added slash stops a sibling folder whose name merely begins with the root's name from
    // passing.
    fuzz::Check(path.starts_with(layout.root.string() + "/"), "the answer lies in the layout", path);
    fuzz::Check(fs::exists(path) && !fs::is_directory(path), "the answer is a file", path);
    // Any kind other than kVexocliLite maps to the vexocli name here, so the next check has to
    // exclude kCustom separately.
    const std::string want = res->kind == CLIKind::kVexocliLite ? "vexocli-lite-win32-x64.exe" : "vexocli-win32-x64.exe";
    fuzz::Check(res->kind != CLIKind::kCustom && fs::path(path).filename() == want, "the native file of the kind", path);
    fuzz::Check(fs::path(path).parent_path().filename() == "binaries", "the native file is in binaries", path);
  } else {
    const std::string text = res.error().Text();
    // Only the fixed openings are compared, since the rest of a message varies with the input.
    fuzz::Check(StartsWithAny(text, {"无法识别 Windows 批处理启动器 ", "Windows 架构 ", "无法读取 Windows 启动脚本 ",
                                     "Windows 启动脚本 ", "聚合包 "}),
                "a refusal is one of the known texts", text);
  }

  // With "linux" even a .cmd path must come back as it is, whether or not the file was written.
  auto other = ResolveNativeCLIExecutableForPlatform(launcherText, "linux", arch);
  fuzz::Check(other && other->path == launcherText, "other platforms keep the path");
  (void)CLIKindFromPath(script);
  (void)CLIKindFromPath(name);

  // Without this, a launcher from one input would still be there for a later one that chose not to
  // write it. The error code is ignored because the file may be absent.
  fs::remove(launcher, ec);
  return 0;
}
