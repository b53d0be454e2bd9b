// The bridge to the sibling program: every server request is one run of
// `vexocli` (or `vexocli-lite`) as a child process.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace clifetch {

using Headers = std::map<std::string, std::string>;
using FormFiles = std::map<std::string, std::string>;   // form-part name -> local path
using FormFields = std::map<std::string, std::string>;  // form-field name -> value

// Stands in for a cancellation context: once cancelled, a running child is killed.
class CancelToken {
 public:
  void Cancel() { cancelled_.store(true); }
  bool Cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// What handlers and waiters need of a client; the real Client runs the
// sibling, tests hand in fakes.
class APIClient {
 public:
  virtual ~APIClient() = default;
  virtual base::Result<std::string> Do(std::string_view method, std::string_view path,
                                       std::string_view body) = 0;
  virtual base::Result<std::string> DoMultipart(std::string_view method, std::string_view path,
                                                const FormFiles& files, const FormFields& fields) = 0;
};

enum class CLIKind { kVexocli, kVexocliLite, kCustom };
std::string_view KindName(CLIKind kind);  // "vexocli", "vexocli-lite", "custom"

struct RequestMetadata {
  std::string client;
  std::string clientVersion;
  std::string command;
  bool enabled = false;
};

class Client;
using ClientOption = std::function<void(Client&)>;

class Client : public APIClient {
 public:
  Client(std::string binPath, CLIKind kind) : binPath_(std::move(binPath)), kind_(kind) {}

  base::Result<std::string> Do(std::string_view method, std::string_view path, std::string_view body) override;
  base::Result<std::string> DoContext(const CancelToken& ctx, std::string_view method, std::string_view path,
                                      std::string_view body);
  base::Result<std::string> DoWithHeaders(std::string_view method, std::string_view path, std::string_view body,
                                          const Headers& headers);
  base::Result<std::string> DoWithHeadersContext(const CancelToken& ctx, std::string_view method,
                                                 std::string_view path, std::string_view body,
                                                 const Headers& headers);
  base::Result<std::string> DoMultipart(std::string_view method, std::string_view path, const FormFiles& files,
                                        const FormFields& fields) override;
  base::Result<std::string> DoMultipartWithHeaders(std::string_view method, std::string_view path,
                                                   const FormFiles& files, const FormFields& fields,
                                                   const Headers& headers);
  base::Result<void> DoDownload(std::string_view method, std::string_view path, std::string_view body,
                                std::string_view outputPath);
  base::Result<void> DoDownloadWithHeaders(std::string_view method, std::string_view path, std::string_view body,
                                           std::string_view outputPath, const Headers& headers);

  const std::string& BinPath() const { return binPath_; }
  CLIKind Kind() const { return kind_; }

  // Fields that options set.
  RequestMetadata& Metadata() { return metadata_; }
  const RequestMetadata& Metadata() const { return metadata_; }
  std::vector<std::string>& ExtraEnv() { return extraEnv_; }
  const std::vector<std::string>& ExtraEnv() const { return extraEnv_; }
  Headers& DefaultHeaders() { return headers_; }
  void SetInitError(base::Error e) { initErr_ = std::move(e); }

  // Fails with "CLI fetch 初始化失败: %w" while an initialisation error is held.
  base::Result<void> Ready() const;

 private:
  std::string binPath_;
  CLIKind kind_;
  base::Error initErr_;
  std::vector<std::string> extraEnv_;
  Headers headers_;
  RequestMetadata metadata_;
};

// Resolves the sibling's executable and makes a client; options apply in order.
base::Result<Client> New(const std::vector<ClientOption>& options = {});

ClientOption WithRequestMetadata(std::string_view clientName, std::string_view command);
ClientOption WithRequestMetadataVersion(std::string_view clientName, std::string_view clientVersion,
                                        std::string_view command);

}  // namespace clifetch
