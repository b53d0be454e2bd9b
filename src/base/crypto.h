// SHA-256, secure random bytes and Base64 through libcrypto, which is loaded
// on first use only, so runs that need none of them never pay for loading it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base::crypto {

// Nothing when libcrypto can't be loaded or fails.
std::optional<std::array<unsigned char, 32>> SHA256(std::string_view data);
bool RandomBytes(unsigned char* out, std::size_t n);
// Standard Base64 with padding.
std::optional<std::string> Base64(std::string_view bytes);

}  // namespace base::crypto
