#include <windows.h>

#include <bcrypt.h>

#include <stdexcept>

#include "platform/files/content_hash.h"

namespace borvant::platform {
namespace {

// One provider for the process: opening it is the costly part, and it may be shared by
// threads.
BCRYPT_ALG_HANDLE sha256Provider() {
    static BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
            return BCRYPT_ALG_HANDLE(nullptr);
        return opened;
    }();
    return provider;
}

}  // namespace

struct ContentHash::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE provider = sha256Provider();
    if (!provider || BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0)
        throw std::runtime_error("SHA-256 unavailable");
}

ContentHash::~ContentHash() = default;

void ContentHash::add(const void* bytes, std::size_t size) {
    auto* at = static_cast<unsigned char*>(const_cast<void*>(bytes));
    while (size > 0) {  // BCryptHashData takes a 32-bit length
        ULONG piece = size > 0x40000000 ? 0x40000000 : ULONG(size);
        BCryptHashData(state_->hash, at, piece, 0);
        at += piece;
        size -= piece;
    }
}

std::string ContentHash::hex() {
    unsigned char digest[32];
    BCryptFinishHash(state_->hash, digest, sizeof digest, 0);
    return hexOf(digest, sizeof digest);
}

}  // namespace borvant::platform
