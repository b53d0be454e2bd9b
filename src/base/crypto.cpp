/*
 * Computes SHA-256 digests, random bytes and Base64 through libcrypto functions looked up by name
 * at run time. Each public function first asks Load for the table of pointers and reports failure
 * when it is null. The first such call does the loading, and later calls reuse its outcome,
 * whether it worked or not.
 */
#include "base/crypto.h"

#include <dlfcn.h>

#include <mutex>

namespace base::crypto {
namespace {

// The few libcrypto entry points we use, resolved from the shared library
// (their signatures as in <openssl/evp.h> and <openssl/rand.h>).
struct LibCrypto {
  const void* (*sha256)();
  int (*digest)(const void* data, std::size_t count, unsigned char* md, unsigned int* size, const void* type,
                void* engine);
  int (*randBytes)(unsigned char* buf, int num);
  int (*encodeBlock)(unsigned char* t, const unsigned char* f, int n);
};

template <class F>
bool Resolve(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

// Loaded once per process and never unloaded.
const LibCrypto* Load() {
  static std::once_flag once;
  static const LibCrypto* api = nullptr;
  std::call_once(once, [] {
    void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    LibCrypto c{};
    if (!Resolve(lib, "EVP_sha256", c.sha256) || !Resolve(lib, "EVP_Digest", c.digest) ||
        !Resolve(lib, "RAND_bytes", c.randBytes) || !Resolve(lib, "EVP_EncodeBlock", c.encodeBlock))
      return;
    // Set only after all four names resolved, so a non-null table has no null entry. A failed load
    // leaves api null for good, as call_once doesn't run again.
    api = new LibCrypto(c);
  });
  return api;
}

}  // namespace

std::optional<std::array<unsigned char, 32>> SHA256(std::string_view data) {
  const LibCrypto* c = Load();
  if (!c) return std::nullopt;
  std::array<unsigned char, 32> out;
  unsigned char md[64];  // EVP_MAX_MD_SIZE
  unsigned int len = 0;
  if (c->digest(data.data(), data.size(), md, &len, c->sha256(), nullptr) != 1 || len != out.size())
    return std::nullopt;
  std::copy(md, md + out.size(), out.begin());
  return out;
}

bool RandomBytes(unsigned char* out, std::size_t n) {
  const LibCrypto* c = Load();
  // The limit is checked before the cast, so n fits the int that RAND_bytes takes.
  return c && n <= 1u << 30 && c->randBytes(out, static_cast<int>(n)) == 1;
}

std::optional<std::string> Base64(std::string_view bytes) {
  const LibCrypto* c = Load();
  if (!c || bytes.size() > (1u << 30)) return std::nullopt;
  // Four characters for each started group of three bytes: 4 bytes give 4 * ((4 + 2) / 3) = 8.
  // EVP_EncodeBlock also writes a NUL, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = c->encodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace base::crypto
