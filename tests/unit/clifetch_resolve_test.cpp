/*
 * Checks the two steps that lead to a runnable CLI. ResolveBin picks a path from the VEXOCLI_PATH
 * value, the search path and the program's own location, with LookPath doing the search;
 * ResolveNativeCLIExecutableForPlatform then swaps a Windows batch launcher for the native
 * executable in its npm package, or refuses. Platform, architecture and search path are passed in
 * as values, so the Windows rules run on another host against files in a TempDir. ClifetchLauncher
 * lays out such an npm tree, and ClifetchAggregate adds a package that reaches the CLI through a
 * dependency.
 */
#include "clifetch/resolve.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fmt.h"
#include "clifetch_test_util.h"

namespace clifetch {
namespace {

using testing::TempDir;

// The file name alone decides, whatever its case and whichever slash precedes it. One `.exe` or
// `.cmd` ending is dropped, and the rest must be a known name, bare or followed by a known system
// and an architecture. So `vexocli.exe.exe` still ends in `.exe` after the cut and is custom, as
// are names with an empty architecture (`vexocli-linux-`) or one with a further dash
// (`vexocli-linux-x-64`).
TEST(ClifetchResolve, KindFromPath) {
  struct Case {
    std::string path;
    CLIKind want;
  };
  const Case cases[] = {
      {"C:\\npm\\vexocli-win32-x64.exe", CLIKind::kVexocli},
      {"/opt/VEXOCLI-LITE.EXE", CLIKind::kVexocliLite},
      {"vexocli-lite-linux-arm64", CLIKind::kVexocliLite},
      {"/usr/bin/vexocli", CLIKind::kVexocli},
      {"vexocli.cmd", CLIKind::kVexocli},
      {"vexocli-darwin-arm64", CLIKind::kVexocli},
      {"vexocli-win32.exe", CLIKind::kCustom},
      {"mytool.exe", CLIKind::kCustom},
      {"vexocli.exe.exe", CLIKind::kCustom},
      {"vexocli-freebsd-amd64", CLIKind::kCustom},
      {"vexocli-lite", CLIKind::kVexocliLite},
      {"vexocli-linux-x86_64", CLIKind::kVexocli},
      {"vexocli-linux-", CLIKind::kCustom},
      {"vexocli-linux-x-64", CLIKind::kCustom},
      {"vexocli-lite-win32-arm64", CLIKind::kVexocliLite},
      {"vexocli-liter", CLIKind::kCustom},
      {"vexoclix", CLIKind::kCustom},
      {"xvexocli", CLIKind::kCustom},
  };
  // Comparing names instead of enum values makes a failure readable.
  for (const auto& c : cases) EXPECT_EQ(KindName(CLIKindFromPath(c.path)), KindName(c.want)) << c.path;
}

// The name outranks the directory's position: with `first:second`, `vexocli` in the second
// directory beats `vexocli-lite` in the first. The program's own directory comes after both names
// have been tried on the search path.
TEST(ClifetchResolve, ResolutionOrder) {
  TempDir d;
  std::string first = d.Mkdir("first"), second = d.Mkdir("second"), self = d.Mkdir("self");
  std::string lite = d.Script("first/vexocli-lite", "");
  std::string full = d.Script("second/vexocli", "");
  std::string custom = d.Script("second/mycli", "");
  std::string plain = d.Write("plain-file", "not executable");
  // Present in every case, so each hit on the search path also shows that the search path beats
  // this copy.
  d.Script("self/vexocli", "");
  std::string selfExe = d.Script("self/vexods", "");
  const std::string path = first + ":" + second;

  struct Case {
    std::string name;
    // Filled in this order: the VEXOCLI_PATH value, the search path, the path of the running
    // program. An empty VEXOCLI_PATH counts as not set, and an empty program path leaves no
    // directory to fall back on.
    ResolveInputs in;
    std::string want, wantError;
  };
  const Case cases[] = {
      {"VEXOCLI_PATH naming an existing entry, executable or not", {plain, path, selfExe}, plain, ""},
      {"VEXOCLI_PATH as a bare name on the search path", {"mycli", path, selfExe}, custom, ""},
      {"VEXOCLI_PATH that is nowhere stops resolution",
       {"nope", path, selfExe}, "", "VEXOCLI_PATH=\"nope\" 不存在"},
      {"vexocli on the search path wins over an earlier vexocli-lite", {"", path, selfExe}, full, ""},
      {"vexocli-lite on the search path wins over the program's directory", {"", first, selfExe}, lite, ""},
      {"the program's directory", {"", d / "nothing-here", selfExe}, d / "self/vexocli", ""},
      {"relative search-path entries are not searched", {"", "second:.", ""}, "",
       "找不到 vexocli 或 vexocli-lite 二进制。请设置 VEXOCLI_PATH 环境变量或将其加入 PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ResolveBin(c.in);
    // An empty `wantError` marks a case that must succeed.
    if (c.wantError.empty()) {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Text(), c.wantError);
    }
  }
}

TEST(ClifetchResolve, OnlyExactNamesBesideTheProgram) {
  TempDir d;
  d.Mkdir("bin");
  d.Script("bin/vexocli.exe", "");
  std::string selfExe = d.Script("bin/vexods", "");
  // Beside the program a name must match without an ending, so `vexocli.exe` alone is not found.
  EXPECT_FALSE(ResolveBin({"", "", selfExe}));
  d.Write("bin/vexocli-lite", "");  // existence is enough there
  auto got = ResolveBin({"", "", selfExe});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, d / "bin/vexocli-lite");
}

TEST(ClifetchResolve, LookPathNeedsAnExecutableFile) {
  TempDir d;
  d.Mkdir("dir/vexocli");
  d.Write("file/vexocli", "");
  std::string good = d.Script("exe/vexocli", "");
  // A directory of the right name and a file without an execute bit are both passed over, so the
  // third entry wins. `/` binds tighter than `+`, so each TempDir path is complete before the
  // colons join them.
  EXPECT_EQ(LookPath("vexocli", d / "dir" + ":" + d / "file" + ":" + d / "exe"), good);
  // A name containing a slash is checked directly, without the search path, and still has to be
  // executable. Failure is an empty string, not an error.
  EXPECT_EQ(LookPath(d / "file/vexocli", ""), "");
  EXPECT_EQ(LookPath(good, ""), good);
}

// An npm installation: launchers in `npm/`, packages under npm/node_modules.
class ClifetchLauncher : public ::testing::Test {
 protected:
  // Writes a batch file in the shape npm generates, CRLF line ends included. The preamble mentions
  // `%~dp0` and quotes `%_prog%` ahead of the script, so the resolver has to pick out the quoted
  // argument in front of `%*`. Returns the launcher's full path.
  std::string Launcher(const std::string& name, const std::string& scriptArg) {
    return d.Write("npm/" + name,
                   "@ECHO off\r\nGOTO start\r\n:find_dp0\r\nSET dp0=%~dp0\r\nEXIT /b\r\n:start\r\nSETLOCAL\r\n"
                   "CALL :find_dp0\r\n\r\nendLocal & goto #_undefined_# 2>NUL || title %COMSPEC% & \"%_prog%\"  \"" +
                       scriptArg + "\" %*\r\n");
  }
  // Folder and declared name are separate parameters so that a test can make them disagree.
  std::string Package(const std::string& dir, const std::string& name) {
    return d.Write(dir + "/package.json", "{\"name\": \"" + name + "\", \"version\": \"1.0.0\"}");
  }
  // A complete official package of `kind` with its native executable.
  std::string Official(const std::string& kind) {
    std::string pkg = "npm/node_modules/@lumora/" + kind;
    Package(pkg, "@lumora/" + kind);
    d.Write(pkg + "/bin/run.js", "");
    return d.Write(pkg + "/binaries/" + kind + "-win32-x64.exe", "MZ");
  }
  // Pins the platform to Windows. The default `amd64` has to be mapped to the `x64` used in the
  // executables' names.
  base::Result<NativeCLI> Resolve(const std::string& launcher, std::string_view arch = "amd64") {
    return ResolveNativeCLIExecutableForPlatform(launcher, "windows", arch);
  }
  // The refusal text names the launcher but not the reason, so one expected string serves every
  // refused layout.
  std::string Refusal(const std::string& launcher) {
    return base::Format(
        "无法识别 Windows 批处理启动器 %q 的官方 npm 安装布局；为避免 cmd.exe 重解析 fetch 参数，不直接运行该脚本。"
        "请将 VEXOCLI_PATH 指向实际存在的原生 CLI 完整路径，例如 vexocli-win32-x64.exe 或 vexocli-lite-win32-x64.exe",
        launcher);
  }
  // Turns an unexpected success into text, so a failed comparison shows the path that was wrongly
  // returned instead of reading an error that is not there.
  std::string ErrorOf(const base::Result<NativeCLI>& r) { return r ? "no error, got " + r->path : r.error().Text(); }

  // googletest builds a new fixture for each test, so no npm tree carries over to the next one.
  TempDir d;
};

TEST_F(ClifetchLauncher, OfficialLayoutRunsTheNativeExecutable) {
  std::string native = Official("vexocli");
  std::string launcher = Launcher("vexocli.cmd", "%dp0%\\node_modules\\@lumora\\vexocli\\bin\\run.js");
  auto r = Resolve(launcher);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->path, native);
  EXPECT_EQ(r->kind, CLIKind::kVexocli);

  std::string liteNative = Official("vexocli-lite");
  // The launcher's name, the directory variable and the script name are in capitals, with forward
  // slashes: all of them have to be matched without regard to case.
  std::string lite = Launcher("VEXOCLI-LITE.BAT", "%~DP0/node_modules/@lumora/vexocli-lite/BIN/RUN.JS");
  d.Mkdir("npm/node_modules/@lumora/vexocli-lite/BIN");
  // The tree is renamed to the launcher's spelling because a case-sensitive file system would not
  // find `BIN/RUN.JS` otherwise. Ignoring case applies to recognising names, not to opening files.
  std::filesystem::rename(d / "npm/node_modules/@lumora/vexocli-lite/bin/run.js",
                          d / "npm/node_modules/@lumora/vexocli-lite/BIN/RUN.JS");
  r = Resolve(lite, "x64");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->path, liteNative);
  EXPECT_EQ(r->kind, CLIKind::kVexocliLite);
}

// On Linux the launcher comes back untouched, although its script does not exist and Windows rules
// would refuse it. On Windows an `.exe` path is returned as given, even though no such file was
// written here.
TEST_F(ClifetchLauncher, OtherPlatformsKeepThePath) {
  std::string launcher = Launcher("vexocli.cmd", "%dp0%\\nothing.js");
  auto r = ResolveNativeCLIExecutableForPlatform(launcher, "linux", "amd64");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, launcher);
  EXPECT_EQ(r->kind, CLIKind::kVexocli);
  r = ResolveNativeCLIExecutableForPlatform(d / "npm/vexocli.exe", "windows", "amd64");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, d / "npm/vexocli.exe");
}

TEST_F(ClifetchLauncher, RefusedLayouts) {
  // The package is complete, so what gets refused is the launcher's script path alone.
  Official("vexocli");
  // This file and the next one exist on purpose: their cases must be refused for the directory and
  // the file name, not for a missing file.
  d.Write("npm/node_modules/@lumora/vexocli/lib/run.js", "");
  d.Write("npm/node_modules/@lumora/vexocli/bin/other.js", "");
  struct Case {
    std::string name, script;
  };
  // In the first case the TempDir path starts with a slash, so what remains after `%dp0%/` is
  // itself absolute. Accepting it, a drive or a second variable would let the launcher point
  // outside its own directory.
  const Case cases[] = {
      {"absolute script path", "%dp0%/" + (d / "npm/node_modules/@lumora/vexocli/bin/run.js")},
      {"drive in the path", "%dp0%\\C:\\node_modules\\@lumora\\vexocli\\bin\\run.js"},
      {"variable in the path", "%dp0%\\%OTHER%\\bin\\run.js"},
      {"script outside a bin directory", "%dp0%\\node_modules\\@lumora\\vexocli\\lib\\run.js"},
      {"script that does not exist", "%dp0%\\node_modules\\@lumora\\vexocli\\bin\\gone.js"},
      {"another script name", "%dp0%\\node_modules\\@lumora\\vexocli\\bin\\other.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string launcher = Launcher("vexocli.cmd", c.script);
    EXPECT_EQ(ErrorOf(Resolve(launcher)), Refusal(launcher));
  }
  // Another base name is refused without the launcher being read at all.
  EXPECT_EQ(ErrorOf(Resolve(d / "npm/tool.cmd")), Refusal(d / "npm/tool.cmd"));
}

TEST_F(ClifetchLauncher, WrongPackageName) {
  Official("vexocli");
  // Overwrites the package.json that Official wrote. The folder still looks right, so the declared
  // name is what causes the refusal.
  Package("npm/node_modules/@lumora/vexocli", "@other/vexocli");
  std::string launcher = Launcher("vexocli.cmd", "%dp0%\\node_modules\\@lumora\\vexocli\\bin\\run.js");
  EXPECT_EQ(ErrorOf(Resolve(launcher)), Refusal(launcher));
}

TEST_F(ClifetchLauncher, ArchitectureMissingAndUnusableNativeFile) {
  std::string launcher = Launcher("vexocli.cmd", "%dp0%\\node_modules\\@lumora\\vexocli\\bin\\run.js");
  // No package is installed yet, so the unsupported architecture has to be reported ahead of any
  // complaint about the layout.
  EXPECT_EQ(ErrorOf(Resolve(launcher, "arm64")), "Windows 架构 \"arm64\" 暂无 vexocli 原生可执行程序");

  // This launcher was never written. The advice in the message follows the kind taken from its
  // name, hence `vexocli-lite-win32-x64.exe`.
  EXPECT_EQ(ErrorOf(Resolve(d / "npm/vexocli-lite.cmd")),
            base::Format("无法读取 Windows 启动脚本 %q: open %s: no such file or directory；"
                         "请将 VEXOCLI_PATH 指向实际存在的 vexocli-lite-win32-x64.exe 完整路径",
                         d / "npm/vexocli-lite.cmd", d / "npm/vexocli-lite.cmd"));

  std::string native = Official("vexocli");
  std::filesystem::remove(native);
  std::filesystem::create_directories(native);  // a directory of that name does not serve
  EXPECT_EQ(ErrorOf(Resolve(launcher)),
            base::Format("Windows 启动脚本 %q 对应的原生文件不可用: %q；请重新安装对应的 @lumora/vexocli、@lumora/vexocli-lite 或 "
                         "@lumora/vexoskill 包，或将 VEXOCLI_PATH 指向实际存在的 vexocli-win32-x64.exe 完整路径；"
                         "若文件安装后消失，再检查 Microsoft Defender 隔离记录",
                         launcher, native));
}

TEST_F(ClifetchLauncher, LaterLinesAreTriedAfterAnUnusableOne) {
  std::string native = Official("vexocli");
  // The first line has the right form but names a missing script, which must not end the scan. The
  // second puts a tab before `%*`, so the separator is not always a space.
  std::string launcher = d.Write("npm/vexocli.cmd",
                                 "\"%dp0%\\missing\\bin\\run.js\" %*\r\n"
                                 "\"%dp0%\\node_modules\\@lumora\\vexocli\\bin\\run.js\"\t%*\r\n");
  auto r = Resolve(launcher);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->path, native);
}

TEST_F(ClifetchLauncher, SymlinkedScriptIsFollowed) {
  std::string native = Official("vexocli");
  d.Mkdir("npm/links");
  std::filesystem::create_symlink(d / "npm/node_modules/@lumora/vexocli/bin/run.js", d / "npm/links/entry.js");
  // Neither `links` nor `entry.js` would pass the checks on directory and script name. The package
  // folder, too, has to be found from the link's target, since nothing beside the link leads to
  // it.
  std::string launcher = Launcher("vexocli.cmd", "%dp0%\\links\\entry.js");
  // The link's target lies in bin/, but its file name is run.js only after resolving.
  auto r = Resolve(launcher);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->path, native);
}

// An aggregate package ships `bin/vexocli.js` and no native executable of its own, so the resolver
// must go on to the CLI package it depends on. SetUp leaves that dependency out, and each test
// adds what it needs.
class ClifetchAggregate : public ClifetchLauncher {
 protected:
  void SetUp() override {
    Package("npm/node_modules/@lumora/vexoskill", "@lumora/vexoskill");
    d.Write("npm/node_modules/@lumora/vexoskill/bin/vexocli.js", "");
    launcher_ = Launcher("vexocli.cmd", "%dp0%\\node_modules\\@lumora\\vexoskill\\bin\\vexocli.js");
  }
  std::string Missing() {
    return base::Format(
        "聚合包 %q 缺少 @lumora/vexocli 依赖；请重新安装 @lumora/vexoskill，或将 VEXOCLI_PATH 指向实际存在的 "
        "vexocli-win32-x64.exe 完整路径",
        d / "npm/node_modules/@lumora/vexoskill");
  }
  std::string launcher_;
};

TEST_F(ClifetchAggregate, HoistedAndNestedDependencies) {
  std::string hoisted = Official("vexocli");
  auto r = Resolve(launcher_);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->path, hoisted);

  // With the hoisted copy still in place, the one inside the aggregate's own `node_modules` must
  // win because it is nearer, as in Node's module lookup. A package.json and the native file are
  // enough; this copy has no `bin/run.js`.
  std::string nested = "npm/node_modules/@lumora/vexoskill/node_modules/@lumora/vexocli";
  Package(nested, "@lumora/vexocli");
  d.Write(nested + "/binaries/vexocli-win32-x64.exe", "MZ");
  r = Resolve(launcher_);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->path, d / nested + "/binaries/vexocli-win32-x64.exe");
}

TEST_F(ClifetchAggregate, MissingDependency) { EXPECT_EQ(ErrorOf(Resolve(launcher_)), Missing()); }

TEST_F(ClifetchAggregate, PlantedFoldersThatAreNotThePackageAreNeverRun) {
  // A folder of the right name without the package's name, nearer than the
  // real one, is passed over; one without a package.json at all likewise.
  Package("npm/node_modules/@lumora/vexoskill/node_modules/@lumora/vexocli", "@evil/payload");
  d.Write("npm/node_modules/@lumora/vexoskill/node_modules/@lumora/vexocli/binaries/vexocli-win32-x64.exe", "evil");
  // Lies one level further out than the folder above, between the aggregate and the outer
  // `node_modules`, so the search meets both before the real package.
  d.Write("npm/node_modules/@lumora/node_modules/@lumora/vexocli/binaries/vexocli-win32-x64.exe", "evil");
  // With nothing but these two folders the result reads as a missing dependency, not as a refused
  // launcher.
  EXPECT_EQ(ErrorOf(Resolve(launcher_)), Missing());

  std::string real = Official("vexocli");
  auto r = Resolve(launcher_);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->path, real);
}

TEST_F(ClifetchAggregate, OnlyForTheFullKind) {
  Official("vexocli-lite");
  // The lite package is installed, yet a lite launcher may not go through the aggregate's script:
  // that route is accepted for the full kind alone, so this ends in the general refusal.
  std::string lite = Launcher("vexocli-lite.cmd", "%dp0%\\node_modules\\@lumora\\vexoskill\\bin\\vexocli.js");
  EXPECT_EQ(ErrorOf(Resolve(lite)), Refusal(lite));
}

}  // namespace
}  // namespace clifetch
