/*
 * Builds chains of immutable text nodes that share ownership of their causes, and searches a chain
 * by node address.
 */
#include "base/error.h"

namespace base {
namespace {

class TextError : public ErrorNode {
 public:
  TextError(std::string text, std::shared_ptr<const ErrorNode> cause)
      : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Text() const override { return text_; }
  std::shared_ptr<const ErrorNode> Unwrap() const override { return cause_; }

 private:
  std::string text_;
  std::shared_ptr<const ErrorNode> cause_;
};

}  // namespace

bool Error::Is(const Error& target) const {
  // Without this, an empty target would still match nothing, but only after a full walk.
  if (!target.node_) return false;
  for (auto n = node_; n; n = n->Unwrap())
    if (n == target.node_) return true;
  return false;
}

Error NewError(std::string text) { return Error(std::make_shared<TextError>(std::move(text), nullptr)); }

Error WrapText(std::string text, Error cause) {
  return Error(std::make_shared<TextError>(std::move(text), cause.Node()));
}

Error Wrap(std::string_view prefix, Error cause) {
  // The cause's text is copied in here, so Text never has to walk the chain.
  std::string text(prefix);
  text += ": ";
  text += cause.Text();
  return WrapText(std::move(text), std::move(cause));
}

}  // namespace base
