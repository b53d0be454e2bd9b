// fake-vexocli: answers the bridge's requests from a scenario file.
//
//   FAKE_VEXOCLI_SCENARIO  the scenario (JSON), see tests/cases/README.md
//   FAKE_VEXOCLI_LOG       when set, every call is appended to it as one
//                          JSON line, and which reply comes next is kept
//                          in FAKE_VEXOCLI_LOG.state
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Each process handles one call. main turns its arguments and standard input into a Request, logs
// it, then walks the scenario's "responses" in order until Matches accepts a route that still has
// a reply, which Serve plays back as output and exit status. Nothing stays in memory between
// calls, so State carries the per-route reply counts from one process to the next in a file locked
// while a call is being served. Anything that can't be answered ends in Fail with status 1.
extern char** environ;

namespace {

using nlohmann::json;

const char* const kLoggedEnv[] = {"VEXOCLI_USAGE_STATS", "VEXOCLI_STRUCTURED_ERROR", "LUMORA_REQUEST_CLIENT",
                                  "LUMORA_REQUEST_CLIENT_VERSION", "LUMORA_REQUEST_COMMAND"};

// Without indentation the text stays on one line, which the line-based log relies on. Bytes that
// are not valid UTF-8 become the replacement character; the default handler would throw on them.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// std::exit does not unwind main's stack, so a State alive at that point never writes its counts
// back; its lock goes when the process ends.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "fake-vexocli: %s\n", message.c_str());
  std::exit(1);
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Reads until end of file. An interrupted read is retried, while any other error ends the loop and
// returns what has arrived so far.
std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

// A write may take only part of the text, so the offset advances by what was accepted. Errors
// other than an interruption drop the rest silently.
void WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

struct Request {
  std::vector<std::string> args;
  std::string method, path, stdinText;
};

// False when the key is absent or holds something other than a string; `out` then keeps its old
// value.
bool StringField(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A route with "args" must equal the whole argument list, and its method and path keys are then
// ignored. Without "args" it matches only fetch calls, and each key present narrows it further, so
// a route with no keys takes every fetch. "stdin_contains" applies to both kinds.
bool Matches(const json& route, const Request& req) {
  if (auto it = route.find("args"); it != route.end()) {
    if (!it->is_array() || it->size() != req.args.size()) return false;
    for (size_t i = 0; i < req.args.size(); ++i)
      if (!(*it)[i].is_string() || (*it)[i].get<std::string>() != req.args[i]) return false;
  } else {
    if (req.args.empty() || req.args[0] != "fetch") return false;
    std::string want;
    if (StringField(route, "method", want) && want != req.method) return false;
    if (StringField(route, "path", want) && want != req.path) return false;
    if (StringField(route, "path_prefix", want) && req.path.rfind(want, 0) != 0) return false;
    if (StringField(route, "path_regex", want)) {
      try {
        // regex_search accepts a hit anywhere in the path, so a pattern needs ^ and $ to cover all
        // of it.
        if (!std::regex_search(req.path, std::regex(want))) return false;
      } catch (const std::regex_error& e) {
        Fail("bad path_regex " + want + ": " + e.what());
      }
    }
  }
  std::string want;
  if (StringField(route, "stdin_contains", want) && req.stdinText.find(want) == std::string::npos) return false;
  return true;
}

// The call's state: how many replies each route has served.
class State {
 public:
  // Without a log path there is no state file, so every process starts from zero and gets the
  // first of a route's "replies". With one, the exclusive lock is taken before reading, so
  // parallel calls can't both claim the same reply.
  explicit State(const char* logPath) {
    if (!logPath || !*logPath) return;
    path_ = std::string(logPath) + ".state";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("cannot open state file " + path_ + ": " + std::strerror(errno));
    ::flock(fd_, LOCK_EX);
    std::string text = ReadAll(fd_);
    // Parsing without exceptions yields a discarded value for broken text; the next line turns
    // that, or any non-object, into empty counts.
    if (!text.empty()) counts_ = json::parse(text, nullptr, false);
    if (!counts_.is_object()) counts_ = json::object();
  }
  ~State() {
    if (fd_ < 0) return;
    std::string text = Dump(counts_);
    // Reading left the offset at the end of the file, so it is emptied and rewound first;
    // otherwise old text could remain or a gap precede the new text.
    if (::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0) WriteAll(fd_, text);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Counts are keyed by the route's index in "responses", as text such as "0". Reordering routes
  // while keeping the state file therefore hands counts to the wrong routes.
  long long Served(size_t route) const {
    auto it = counts_.find(std::to_string(route));
    return it != counts_.end() && it->is_number_integer() ? it->get<long long>() : 0;
  }
  void Count(size_t route) { counts_[std::to_string(route)] = Served(route) + 1; }

 private:
  std::string path_;
  int fd_ = -1;
  json counts_ = json::object();
};

// The file map of an upload (`--upload NAME=PATH` pairs): each name with its
// path and the file's size in bytes, null when the path is no regular file.
json UploadedFiles(const std::vector<std::string>& args) {
  json files = json::object();
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--upload") continue;
    const std::string& pair = args[i + 1];
    // The first '=' splits the pair: "doc=a=b.csv" gives the name "doc" and the path "a=b.csv". A
    // repeated name keeps its last path.
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    const std::string path = pair.substr(eq + 1);
    json size = nullptr;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<long long>(st.st_size);
    files[pair.substr(0, eq)] = {{"path", path}, {"size", size}};
  }
  return files;
}

void AppendLog(const char* logPath, const Request& req, const json& scenario) {
  if (!logPath || !*logPath) return;
  std::vector<std::string> names(std::begin(kLoggedEnv), std::end(kLoggedEnv));
  if (auto it = scenario.find("log_env"); it != scenario.end() && it->is_array())
    for (const auto& n : *it)
      if (n.is_string()) names.push_back(n.get<std::string>());

  json env = json::object();
  for (const auto& n : names) {
    const char* v = std::getenv(n.c_str());
    // null marks an unset variable, as distinct from one set to an empty string.
    env[n] = v ? json(v) : json(nullptr);
  }
  std::set<std::string> seen, dups;
  // getenv shows just one value per name, so the raw environment is scanned to reveal names passed
  // more than once.
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (!seen.insert(name).second) dups.insert(name);
  }
  json line = {{"argv", req.args}, {"stdin", req.stdinText}, {"env", env}};
  if (!dups.empty()) line["dup_env"] = dups;
  if (json uploads = UploadedFiles(req.args); !uploads.empty()) line["uploads"] = uploads;

  int fd = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) Fail(std::string("cannot open log ") + logPath + ": " + std::strerror(errno));
  WriteAll(fd, Dump(line) + "\n");
  ::close(fd);
}

// The value after the first "--output"; empty when the flag is absent or is the last argument, and
// Serve then writes to standard output.
std::string OutputPath(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--output") return args[i + 1];
  return {};
}

// The delay comes before any output. A "json" key wins over "stdout" and gets a closing newline,
// whereas "stdout" text goes out exactly as written. With --output the main text goes to that
// file, but "stderr" is still written to the stream.
int Serve(const json& reply, const Request& req) {
  if (auto it = reply.find("sleep_ms"); it != reply.end() && it->is_number())
    std::this_thread::sleep_for(std::chrono::milliseconds(it->get<long long>()));
  std::string out;
  if (auto it = reply.find("json"); it != reply.end())
    out = Dump(*it) + "\n";
  else
    StringField(reply, "stdout", out);
  std::string err;
  StringField(reply, "stderr", err);

  std::string output = OutputPath(req.args);
  if (!output.empty()) {
    std::ofstream f(output, std::ios::binary | std::ios::trunc);
    if (!f) Fail("cannot write " + output);
    f << out;
  } else {
    WriteAll(1, out);
  }
  WriteAll(2, err);
  int code = 0;
  // A missing or non-integer "exit" leaves the status at 0.
  if (auto it = reply.find("exit"); it != reply.end() && it->is_number_integer()) code = it->get<int>();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Request req;
  for (int i = 1; i < argc; ++i) req.args.emplace_back(argv[i]);
  if (req.args.size() >= 3 && req.args[0] == "fetch") {
    req.method = req.args[1];
    req.path = req.args[2];
  }
  bool wantsStdin = false;
  for (const auto& a : req.args) wantsStdin = wantsStdin || a == "--stdin";
  // Reading goes on until end of file, so a caller that passes a pipe must close its end or this
  // process waits.
  if (wantsStdin || !::isatty(0)) req.stdinText = ReadAll(0);

  const char* scenarioPath = std::getenv("FAKE_VEXOCLI_SCENARIO");
  const char* logPath = std::getenv("FAKE_VEXOCLI_LOG");
  if (!scenarioPath || !*scenarioPath) Fail("FAKE_VEXOCLI_SCENARIO is not set");
  std::string text;
  if (!ReadFile(scenarioPath, text)) Fail(std::string("cannot read scenario ") + scenarioPath);
  json scenario = json::parse(text, nullptr, false);
  if (!scenario.is_object()) Fail(std::string("scenario is not a JSON object: ") + scenarioPath);

  // Logged before a route is sought, so calls that end without a reply are on record too.
  AppendLog(logPath, req, scenario);

  std::string what = req.method + " " + req.path;
  if (req.method.empty()) {
    what = "arguments [";
    for (size_t i = 0; i < req.args.size(); ++i) what += (i ? " " : "") + req.args[i];
    what += "]";
  }

  // The conditional mixes an lvalue with a temporary, so its result is a temporary copy; binding
  // it to a const reference keeps it alive until main returns.
  const json& routes = scenario.contains("responses") ? scenario["responses"] : json::array();
  if (!routes.is_array()) Fail("scenario \"responses\" is not an array");
  State state(logPath);
  bool exhausted = false;
  for (size_t i = 0; i < routes.size(); ++i) {
    const json& route = routes[i];
    if (!route.is_object() || !Matches(route, req)) continue;
    auto replies = route.find("replies");
    if (replies == route.end()) {
      state.Count(i);
      return Serve(route, req);
    }
    if (!replies->is_array() || replies->empty()) Fail("route " + std::to_string(i) + ": \"replies\" is empty");
    long long served = state.Served(i);
    bool repeatLast = route.value("repeat_last", false);
    // A used-up route is skipped rather than fatal, so a later matching route can still answer;
    // the flag only selects the final error message.
    if (served >= static_cast<long long>(replies->size()) && !repeatLast) {
      exhausted = true;
      continue;
    }
    // With two replies, served counts 0 and 1 pick indexes 0 and 1; with repeat_last a count of 5
    // is capped to min(5, 1) = 1, the last reply.
    size_t pick = std::min<size_t>(static_cast<size_t>(served), replies->size() - 1);
    state.Count(i);
    // `state` is destroyed only after Serve returns, so the lock spans the reply's sleep and
    // output, and calls sharing a log are answered one at a time.
    return Serve((*replies)[pick], req);
  }
  if (exhausted) Fail("no more responses for " + what);
  Fail("no scenario response for " + what);
}
