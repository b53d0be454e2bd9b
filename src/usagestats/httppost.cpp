/*
 * Sends one JSON body by HTTP POST through a libcurl that is opened at run time instead of being
 * linked. The first caller of either public function resolves the needed entry points into a
 * shared table, and later calls reuse it. Each post builds its own handle, header list and byte
 * counter, runs the transfer on the calling thread and frees them before it returns.
 */
#include "usagestats/httppost.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <mutex>

#include "base/fmt.h"

namespace usagestats {
namespace {

constexpr long kTimeoutMs = 3000;
constexpr long kKeepAliveSeconds = 30;
constexpr std::size_t kMaxAnswerBytes = 1024;

// The few libcurl entry points we use, resolved from the shared library.
struct Curl {
  CURLcode (*globalInit)(long);
  CURL* (*easyInit)();
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  void (*easyCleanup)(CURL*);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
};

// The type of the function pointer comes from the field passed in, so each name must be paired
// with the field of the matching signature.
template <class F>
bool Resolve(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

// Loaded once per process and never unloaded (a post may outlive main).
const Curl* Load() {
  static std::once_flag once;
  static const Curl* api = nullptr;
  // The outcome is final either way: after a failed attempt the pointer stays null and later calls
  // don't try again. It is set only once every symbol is found and the global initialisation has
  // succeeded, so callers never see a half-filled table.
  std::call_once(once, [] {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    Curl c{};
    if (!Resolve(lib, "curl_global_init", c.globalInit) || !Resolve(lib, "curl_easy_init", c.easyInit) ||
        !Resolve(lib, "curl_easy_setopt", c.easySetopt) || !Resolve(lib, "curl_easy_perform", c.easyPerform) ||
        !Resolve(lib, "curl_easy_cleanup", c.easyCleanup) || !Resolve(lib, "curl_slist_append", c.slistAppend) ||
        !Resolve(lib, "curl_slist_free_all", c.slistFreeAll))
      return;
    if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    api = new Curl(c);
  });
  return api;
}

struct Sink {
  std::size_t received = 0;
};

std::size_t Discard(char*, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * n;
  // Returning a count other than the one offered makes libcurl abort with CURLE_WRITE_ERROR. With
  // 1000 bytes counted, a chunk of 24 is still accepted, while one of 25 ends the transfer.
  if (sink->received + bytes > kMaxAnswerBytes) return 0;  // enough read: stop the transfer
  sink->received += bytes;
  return bytes;
}

}  // namespace

bool LoadHTTPClient() { return Load() != nullptr; }

base::Result<void> PostJSON(const std::string& url, std::string_view body) {
  const Curl* c = Load();
  if (!c) return base::Fail(base::NewError("libcurl not available"));
  CURL* h = c->easyInit();
  if (!h) return base::Fail(base::NewError("curl_easy_init failed"));
  curl_slist* headers = c->slistAppend(nullptr, "Content-Type: application/json");
  // A header name with nothing after the colon removes that header, so libcurl doesn't wait for a
  // "100 Continue" before sending the body.
  if (headers) headers = c->slistAppend(headers, "Expect:");
  Sink sink;
  // Keeps libcurl from using signals for time-outs, which matters when a post runs on a thread
  // other than the main one.
  c->easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  c->easySetopt(h, CURLOPT_URL, url.c_str());
  c->easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  c->easySetopt(h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so the body must stay alive until the transfer
  // ends. The explicit size is needed because a string_view need not end in a null byte.
  c->easySetopt(h, CURLOPT_POSTFIELDS, body.data());
  c->easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  c->easySetopt(h, CURLOPT_HTTPHEADER, headers);
  c->easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);  // covers the TLS handshake too
  c->easySetopt(h, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  c->easySetopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  c->easySetopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  c->easySetopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  c->easySetopt(h, CURLOPT_WRITEFUNCTION, &Discard);
  c->easySetopt(h, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = c->easyPerform(h);
  c->easyCleanup(h);
  // The handle refers to the list without owning it, so the list is freed after the transfer.
  if (headers) c->slistFreeAll(headers);
  // Stopping after the first kilobyte of the answer is not a failure.
  if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR)
    return base::Fail(base::Errorf("post usage event: curl error %d", static_cast<int>(rc)));
  return {};
}

}  // namespace usagestats
