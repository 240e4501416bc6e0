#include <openssl/evp.h>

#include <stdexcept>

#include "platform/files/content_hash.h"

namespace borvant::platform {

struct ContentHash::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) {
    // Only a library without SHA-256 or out of memory fails here; nothing sensible can go on.
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
}

ContentHash::~ContentHash() = default;

void ContentHash::add(const void* bytes, std::size_t size) {
    EVP_DigestUpdate(state_->context, bytes, size);
}

std::string ContentHash::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(state_->context, digest, &size);
    return hexOf(digest, size);
}

}  // namespace borvant::platform
