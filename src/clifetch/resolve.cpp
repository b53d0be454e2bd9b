/*
 * Turns the environment's settings into the path of a native executable. CurrentResolveInputs
 * gathers the settings, ResolveBin picks a path from them, and
 * ResolveNativeCLIExecutableForPlatform takes such a path and replaces a Windows batch launcher
 * with the binary behind it. For that, NpmShimCLIPackage reads the launcher as text, never running
 * it, and identifies the package it points at by the name in package.json. These lookups return an
 * error result when they fail, with text that tells the user what to set or reinstall.
 */
#include "clifetch/resolve.h"

#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/fmt.h"
#include "base/json.h"
#include "base/readfile.h"
#include "base/strings.h"

namespace clifetch {
namespace {

namespace fs = std::filesystem;

// A sibling's own name: vexocli or vexocli-lite, bare or followed by
// -<darwin|linux|win32>-<arch> (arch of [a-z0-9_]). Checked by hand: it runs
// at every start, where compiling a pattern would cost more than the check.
bool SiblingPlatformSuffix(std::string_view rest) {
  if (rest.empty()) return true;
  for (std::string_view os : {"-darwin-", "-linux-", "-win32-"}) {
    if (!rest.starts_with(os)) continue;
    const std::string_view arch = rest.substr(os.size());
    if (arch.empty()) return false;
    // A hyphen is outside the set too, so "-linux-x64" passes and "-linux-x64-musl" does not.
    for (char c : arch)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
  }
  return false;
}

// Captures the script path that follows the launcher's own directory:
// "%~dp0\node_modules\pkg\bin\run.js" %* yields node_modules\pkg\bin\run.js. The pattern is
// compiled on first use, so starts that meet no batch launcher do not pay for it.
const RE2& NpmShimScriptPattern() {
  static const RE2 re(R"re((?i)"%(?:dp0%|~dp0)[\\/]?([^"\r\n]+\.js)"[ \t]+%\*)re");
  return re;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Slashed(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// stat follows symbolic links, so a link to an executable counts. One execute bit out of owner,
// group and other is enough.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string UnsupportedBatchFile(std::string_view launcher) {
  return base::Format(
      "无法识别 Windows 批处理启动器 %q 的官方 npm 安装布局；为避免 cmd.exe 重解析 fetch 参数，不直接运行该脚本。"
      "请将 VEXOCLI_PATH 指向实际存在的原生 CLI 完整路径，例如 vexocli-win32-x64.exe 或 vexocli-lite-win32-x64.exe",
      launcher);
}

// Nothing when package.json cannot be read, is not an object or has a name that is not a string;
// an empty string when the name is absent or null. An empty name equals no wanted package, so
// callers reject both cases.
std::optional<std::string> PackageName(const fs::path& dir) {
  std::string text;
  base::Error err;
  if (base::ReadRegularFile((dir / "package.json").string(), text, err) != base::ReadStatus::kOK) return std::nullopt;
  auto doc = base::json::Parse(text);
  if (!doc || !doc->IsObject()) return std::nullopt;
  const base::json::Value* name = doc->Find("name");
  if (!name || name->IsNull()) return std::string();
  if (!name->IsString()) return std::nullopt;
  return std::string(name->AsString());
}

// The aggregate package keeps the real package among its dependencies; look
// for it in node_modules folders from the script's "bin" upwards. A folder
// counts only when it is that package by name, so a stray folder of the same
// name higher up the tree is never run.
std::optional<fs::path> FindAggregateDependency(const fs::path& binDir, std::string_view kind) {
  const std::string wanted = "@lumora/" + std::string(kind);
  fs::path dir = binDir;
  for (;;) {
    // A node_modules folder is not searched for another one inside it. From
    // /g/node_modules/@lumora/vexoskill/bin the search tries bin, vexoskill and @lumora, passes
    // over /g/node_modules, and then finds /g/node_modules/@lumora/vexocli by way of /g.
    if (dir.filename() != "node_modules") {
      fs::path candidate = dir / "node_modules" / "@lumora" / std::string(kind);
      std::error_code ec;
      if (fs::is_directory(candidate, ec)) {
        auto name = PackageName(candidate);
        if (name && *name == wanted) return candidate;
      }
    }
    fs::path parent = dir.parent_path();
    // The root is its own parent, and a relative path runs out to an empty one; either ends the
    // climb.
    if (parent == dir || parent.empty()) return std::nullopt;
    dir = parent;
  }
}

}  // namespace

std::string_view HostOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view HostArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#else
  return "unknown";
#endif
}

ResolveInputs CurrentResolveInputs() {
  ResolveInputs in;
  if (const char* v = std::getenv("VEXOCLI_PATH")) in.vexocliPath = v;
  if (const char* v = std::getenv("PATH")) in.searchPath = v;
  // Where this link cannot be read, selfExe stays empty and ResolveBin leaves out the search
  // beside the running program.
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) in.selfExe = self.string();
  return in;
}

std::string LookPath(std::string_view name, std::string_view searchPath) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    return IsExecutableFile(p) ? p : std::string();
  }
  size_t start = 0;
  for (;;) {
    size_t colon = searchPath.find(':', start);
    // Without a further colon the entry runs to the end of the text. With "/usr/bin::bin:/opt"
    // only /usr/bin and /opt are tried, since an empty entry does not start with a slash either.
    std::string_view dir = searchPath.substr(start, colon == std::string_view::npos ? searchPath.npos : colon - start);
    if (dir.starts_with('/')) {
      std::string candidate(dir);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return {};
    start = colon + 1;
  }
}

base::Result<std::string> ResolveBin(const ResolveInputs& in) {
  // A VEXOCLI_PATH that is set is binding: when it leads nowhere the call fails and does not fall
  // back to some other installed binary. An existing path is taken as it stands; otherwise the
  // value is looked up as a command name.
  if (!in.vexocliPath.empty()) {
    if (Exists(in.vexocliPath)) return in.vexocliPath;
    std::string found = LookPath(in.vexocliPath, in.searchPath);
    if (!found.empty()) return found;
    return base::Fail(base::Errorf("VEXOCLI_PATH=%q 不存在", in.vexocliPath));
  }
  // The full name is tried across the whole search path before the lite one, so vexocli in the
  // last directory wins over vexocli-lite in the first.
  for (const char* name : {"vexocli", "vexocli-lite"}) {
    std::string found = LookPath(name, in.searchPath);
    if (!found.empty()) return found;
  }
  if (!in.selfExe.empty()) {
    fs::path dir = fs::path(in.selfExe).parent_path();
    for (const char* name : {"vexocli", "vexocli-lite"}) {
      std::string candidate = (dir / name).string();
      if (Exists(candidate)) return candidate;
    }
  }
  return base::Fail(
      base::NewError("找不到 vexocli 或 vexocli-lite 二进制。请设置 VEXOCLI_PATH 环境变量或将其加入 PATH"));
}

bool IsBatchFile(std::string_view path) {
  std::string lower = Lower(path);
  return lower.ends_with(".cmd") || lower.ends_with(".bat");
}

CLIKind CLIKindFromPath(std::string_view path) {
  // Backslashes become slashes first, so that a Windows path gives its base name on any host.
  std::string slashed = Slashed(path);
  std::string name = Lower(base::BaseName(slashed, false));
  for (const char* ext : {".bat", ".cmd", ".exe"}) {
    // Each of these extensions is four characters long, and at most one is removed.
    if (name.ends_with(ext)) {
      name.resize(name.size() - 4);
      break;
    }
  }
  // 12 and 7 are the lengths of the two names. "VexoCLI-Linux-x64" leaves "-linux-x64" and is
  // kVexocli, while "vexocli-dev" leaves "-dev" and is kCustom.
  const std::string_view n = name;
  if (n.starts_with("vexocli-lite") && SiblingPlatformSuffix(n.substr(12))) return CLIKind::kVexocliLite;
  if (n.starts_with("vexocli") && SiblingPlatformSuffix(n.substr(7))) return CLIKind::kVexocli;
  return CLIKind::kCustom;
}

base::Result<std::string> NpmShimCLIPackage(std::string_view launcherPath, std::string_view kind) {
  std::string launcher(launcherPath);
  // Only a regular file is read: a pipe planted under the launcher's name
  // would otherwise keep the program waiting.
  std::string text;
  base::Error readFailure;
  const base::ReadStatus read = base::ReadRegularFile(launcher, text, readFailure);
  if (read == base::ReadStatus::kMissing) readFailure = base::Errorf("open %s: no such file or directory", launcher);
  if (read != base::ReadStatus::kOK) {
    return base::Fail(base::Errorf("无法读取 Windows 启动脚本 %q: %w；请将 VEXOCLI_PATH 指向实际存在的 %s-win32-x64.exe 完整路径",
                                   launcher, readFailure, kind));
  }

  const fs::path launcherDir = fs::path(launcher).parent_path();
  re2::StringPiece input(text);
  std::string script;
  // Each match moves `input` past itself, so scripts are tried in the order they appear, and one
  // that fails a check only gives way to the next. `input` views `text`, which must stay unchanged
  // during the loop.
  while (RE2::FindAndConsume(&input, NpmShimScriptPattern(), &script)) {
    script = Slashed(script);
    // Leaves only paths relative to the launcher: a percent sign would be an unexpanded batch
    // variable, a colon a drive letter, a leading slash an absolute path. Parent steps such as ../
    // are kept and resolved below.
    if (script.find('%') != std::string::npos || script.find(':') != std::string::npos || script.starts_with('/'))
      continue;
    std::error_code ec;
    fs::path joined = fs::absolute(launcherDir / fs::path(script), ec);
    if (ec) continue;
    // canonical fails for a file that does not exist and follows links, so the folder and package
    // checks below see the script's real place.
    fs::path resolved = fs::canonical(joined, ec);
    if (ec) continue;
    fs::path binDir = resolved.parent_path();
    if (Lower(binDir.filename().string()) != "bin") continue;
    fs::path pkgDir = binDir.parent_path();
    auto name = PackageName(pkgDir);
    if (!name) continue;
    std::string scriptName = Lower(resolved.filename().string());
    if (*name == "@lumora/" + std::string(kind) && scriptName == "run.js") return pkgDir.string();
    // The aggregate package leads only to vexocli, never to the lite kind. Once it is recognised,
    // a missing dependency ends the search with its own error instead of trying further matches.
    if (*name == "@lumora/vexoskill" && kind == "vexocli" && scriptName == "vexocli.js") {
      if (auto dep = FindAggregateDependency(binDir, kind)) return dep->string();
      return base::Fail(base::Errorf(
          "聚合包 %q 缺少 @lumora/%s 依赖；请重新安装 @lumora/vexoskill，或将 VEXOCLI_PATH 指向实际存在的 %s-win32-x64.exe 完整路径",
          pkgDir.string(), kind, kind));
    }
  }
  return base::Fail(base::NewError(UnsupportedBatchFile(launcherPath)));
}

base::Result<NativeCLI> ResolveNativeCLIExecutableForPlatform(std::string_view path, std::string_view goos,
                                                              std::string_view goarch) {
  if (goos != "windows" || !IsBatchFile(path)) return NativeCLI{std::string(path), CLIKindFromPath(path)};

  std::string stem = Lower(base::BaseName(path, true));
  if (stem.ends_with(".cmd")) stem.resize(stem.size() - 4);
  if (stem.ends_with(".bat")) stem.resize(stem.size() - 4);
  // Refused by name before the launcher is read. A name with a platform suffix, such as
  // vexocli-win32-x64.cmd, is refused here as well.
  if (stem != "vexocli" && stem != "vexocli-lite") return base::Fail(base::NewError(UnsupportedBatchFile(path)));
  const CLIKind kind = stem == "vexocli" ? CLIKind::kVexocli : CLIKind::kVexocliLite;

  // Accepts both spellings of the 64-bit x86 architecture, because the binary looked for below is
  // always the win32-x64 one.
  if (goarch != "amd64" && goarch != "x64")
    return base::Fail(base::Errorf("Windows 架构 %q 暂无 %s 原生可执行程序", goarch, stem));

  const std::string nativeName = base::Format("%s-win32-x64.exe", stem);
  auto pkgDir = NpmShimCLIPackage(path, stem);
  if (!pkgDir) return base::Fail(pkgDir.error());

  const std::string candidate = (fs::path(*pkgDir) / "binaries" / nativeName).string();
  std::error_code ec;
  auto st = fs::status(candidate, ec);
  // The kind comes from the launcher's stem. A directory under the binary's name is turned down
  // like a missing file.
  if (!ec && fs::exists(st) && !fs::is_directory(st)) return NativeCLI{candidate, kind};
  return base::Fail(base::Errorf(
      "Windows 启动脚本 %q 对应的原生文件不可用: %q；请重新安装对应的 @lumora/vexocli、@lumora/vexocli-lite 或 "
      "@lumora/vexoskill 包，或将 VEXOCLI_PATH 指向实际存在的 %s 完整路径；若文件安装后消失，再检查 Microsoft Defender 隔离记录",
      path, candidate, nativeName));
}

}  // namespace clifetch
