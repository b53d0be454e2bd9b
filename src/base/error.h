// Errors as values: a message plus an optional wrapped cause.
//
// An Error is a shared, immutable node. Wrapping keeps the cause reachable
// (FindAs walks the chain), and identity (Is) compares nodes, so sentinels
// such as the polling time-out are told apart from look-alike texts.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace base {

class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string Text() const = 0;
  // The wrapped cause, or null. Only %w wrapping sets one.
  virtual std::shared_ptr<const ErrorNode> Unwrap() const { return nullptr; }
};

class Error {
 public:
  Error() = default;  // the empty error; only for containers, never returned
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  std::string Text() const { return node_ ? node_->Text() : std::string(); }
  bool Empty() const { return node_ == nullptr; }
  const std::shared_ptr<const ErrorNode>& Node() const { return node_; }
  Error Cause() const { return node_ ? Error(node_->Unwrap()) : Error(); }

  // True when this error or any error it wraps is the very node of `target`.
  bool Is(const Error& target) const;

  // The first node in the chain of dynamic type T, or null.
  template <class T>
  const T* FindAs() const {
    for (auto n = node_; n; n = n->Unwrap())
      if (auto* t = dynamic_cast<const T*>(n.get())) return t;
    return nullptr;
  }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// A plain error with a fixed text.
Error NewError(std::string text);

// An error whose text is `text` and whose cause is `cause` (what %w builds).
Error WrapText(std::string text, Error cause);

// "prefix: cause", cause reachable.
Error Wrap(std::string_view prefix, Error cause);

}  // namespace base
