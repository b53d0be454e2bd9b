// A tiny HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: it records
// each request and answers after a fixed delay, or never. Everything runs
// on one thread that polls with short time-outs, and stops with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Accepts connections, collects bytes until a request is whole, records it and later sends a fixed
// 204 answer before closing the connection. The constructor is already listening when it starts
// the thread, so clients may connect as soon as it returns. From then until the join in the
// destructor, only Loop and its helpers touch the connection list. Recorded requests are the data
// shared with callers, guarded by the mutex; the condition variable wakes those waiting for them.
struct HTTPRequest {
  std::string method;
  std::string target;  // path and query
  std::string headers;  // the raw header block
  std::string body;
};

class LoopbackHTTPServer {
 public:
  // `answerAfter` < 0 means never answer (the connection is held open).
  explicit LoopbackHTTPServer(std::chrono::milliseconds answerAfter) : answerAfter_(answerAfter) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back for Port and URL.
    addr.sin_port = 0;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 16) != 0)
      std::abort();
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  // The join must come before the closes: until the thread ends it may still poll or read these
  // descriptors.
  ~LoopbackHTTPServer() {
    stop_ = true;
    thread_.join();
    for (auto& c : conns_) close(c.fd);
    close(listen_);
  }
  LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
  LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

  int Port() const { return port_; }
  std::string URL(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
  }

  std::vector<HTTPRequest> Requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  // Counts every request since construction, so ones already received satisfy it at once. False
  // means the limit passed first.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
  }

 private:
  using Clock = std::chrono::steady_clock;
  // `answerAt` has meaning only once `complete` is set. `dead` defers closing and erasing to the
  // last pass of Loop.
  struct Conn {
    int fd;
    std::string in;
    bool complete = false;
    bool dead = false;
    Clock::time_point answerAt;
  };

  void Loop() {
    while (!stop_) {
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      // A connection whose request is complete asks for no events, so extra input can't wake the
      // loop over and over; poll still reports hang-ups and errors.
      for (auto& c : conns_) fds.push_back({c.fd, static_cast<short>(c.complete ? 0 : POLLIN), 0});
      poll(fds.data(), fds.size(), PollTimeoutMs());
      if (fds[0].revents & POLLIN) {
        int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) conns_.push_back(Conn{fd, {}, false, false, {}});
      }
      // Entry 0 is the listening socket, so connection i sits at i + 1. A connection accepted just
      // above has no entry and waits for the next round; erasing here would break the pairing.
      for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
        if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Conn& c = conns_[i];
        char buf[4096];
        ssize_t n = read(c.fd, buf, sizeof buf);
        if (n <= 0) {
          c.dead = true;  // closed by the client: nothing more to do
          continue;
        }
        c.in.append(buf, static_cast<std::size_t>(n));
        TryComplete(c);
      }
      // Taken after the reads, so with a delay of 0 a request completed in this round is also
      // answered in it.
      auto now = Clock::now();
      for (auto it = conns_.begin(); it != conns_.end();) {
        if (it->dead) {
          close(it->fd);
          it = conns_.erase(it);
        } else if (it->complete && answerAfter_.count() >= 0 && now >= it->answerAt) {
          static const char kAnswer[] = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
          (void)!write(it->fd, kAnswer, sizeof kAnswer - 1);
          close(it->fd);
          it = conns_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  // Until the next answer is due, at most 5 ms (so a stop is noticed soon).
  int PollTimeoutMs() const {
    auto wait = std::chrono::milliseconds(5);
    auto now = Clock::now();
    for (const auto& c : conns_)
      if (c.complete && !c.dead && answerAfter_.count() >= 0)
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(c.answerAt - now));
    // An overdue answer gives a negative wait, which poll would take as no time limit, so it is
    // raised to 0. With 3 ms left the result is at most 3 rather than 5.
    return static_cast<int>(std::max<long long>(0, wait.count()));
  }

  // Runs after each read and returns early until the header block and the full body are there, so
  // a request may arrive in any number of pieces.
  void TryComplete(Conn& c) {
    if (c.complete) return;
    std::size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) return;
    std::string head = c.in.substr(0, end);
    std::size_t length = 0;
    for (std::size_t p = 0; p < head.size();) {
      std::size_t nl = head.find("\r\n", p);
      std::string line = head.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
      std::string lower;
      for (char ch : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // "content-length:" is 15 characters long, and strtoul skips the blank after it:
      // "Content-Length: 5" gives 5. Without this header the length stays 0.
      if (lower.rfind("content-length:", 0) == 0) length = std::strtoul(line.c_str() + 15, nullptr, 10);
      if (nl == std::string::npos) break;
      p = nl + 2;
    }
    // The 4 is the blank-line separator: with `end` at 40 and a length of 5, 49 bytes are needed.
    if (c.in.size() < end + 4 + length) return;
    HTTPRequest r;
    std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    std::size_t firstLineEnd = head.find("\r\n");
    r.method = head.substr(0, sp1);
    // For "POST /a?b=1 HTTP/1.1" the blanks are at 4 and 11, so the target is the 6 characters
    // from index 5.
    r.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    r.headers = firstLineEnd == std::string::npos ? "" : head.substr(firstLineEnd + 2);
    r.body = c.in.substr(end + 4, length);
    c.complete = true;
    c.answerAt = Clock::now() + answerAfter_;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Recorded on completion, not on answering, so waiters see requests even when no answer is
      // ever sent.
      requests_.push_back(std::move(r));
    }
    cv_.notify_all();
  }

  std::chrono::milliseconds answerAfter_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<Conn> conns_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<HTTPRequest> requests_;
  std::thread thread_;
};

}  // namespace testsupport
