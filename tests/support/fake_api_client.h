// Handler tests without a process: a scripted bridge client and an Env
// around captured streams and a fake clock.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "clifetch/client.h"
#include "commands/env.h"

namespace testsupport {

struct RecordedCall {
  std::string method;
  std::string path;
  std::string body;
  clifetch::FormFiles files = {};  // the file map of a multipart upload
  bool operator==(const RecordedCall&) const = default;
};

// Answers requests from scripted replies, keyed by method and exact path.
// The replies of one key are served in order and the last one is repeated;
// a request without a reply fails with "no fake reply for METHOD PATH".
class FakeAPIClient : public clifetch::APIClient {
 public:
  FakeAPIClient& Reply(std::string method, std::string path, std::string text) {
    replies_[{std::move(method), std::move(path)}].push_back(std::move(text));
    return *this;
  }
  FakeAPIClient& Fail(std::string method, std::string path, base::Error err) {
    replies_[{std::move(method), std::move(path)}].push_back(base::Fail(std::move(err)));
    return *this;
  }

  base::Result<std::string> Do(std::string_view method, std::string_view path, std::string_view body) override {
    calls.push_back({std::string(method), std::string(path), std::string(body)});
    auto it = replies_.find({std::string(method), std::string(path)});
    if (it == replies_.end() || it->second.empty())
      return base::Fail(base::NewError("no fake reply for " + std::string(method) + " " + std::string(path)));
    base::Result<std::string> r = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return r;
  }
  base::Result<std::string> DoMultipart(std::string_view method, std::string_view path,
                                        const clifetch::FormFiles& files, const clifetch::FormFields&) override {
    auto r = Do(method, path, "");
    calls.back().files = files;
    return r;
  }

  // The paths requested, in order.
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.method + " " + c.path);
    return out;
  }

  std::vector<RecordedCall> calls;

 private:
  std::map<std::pair<std::string, std::string>, std::deque<base::Result<std::string>>> replies_;
};

// An Env whose client factory hands out `api` and counts the clients made.
struct HandlerEnv {
  std::ostringstream out;
  std::ostringstream err;
  base::FakeClock clock;
  std::shared_ptr<FakeAPIClient> api = std::make_shared<FakeAPIClient>();
  int clientsMade = 0;
  commands::Env env{out, err,
                    [this]() -> base::Result<std::shared_ptr<clifetch::APIClient>> {
                      ++clientsMade;
                      return std::shared_ptr<clifetch::APIClient>(api);
                    },
                    clock, {}};

  HandlerEnv() = default;
  HandlerEnv(const HandlerEnv&) = delete;
  HandlerEnv& operator=(const HandlerEnv&) = delete;
};

}  // namespace testsupport
