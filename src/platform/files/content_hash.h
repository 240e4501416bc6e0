#pragma once
// The SHA-256 of file content, from the system's maintained library: OpenSSL's libcrypto on
// Linux, BCrypt on Windows. A backup's record carries one per file, so that a restore can tell
// a whole file from a damaged or half-written one.
#include <cstddef>
#include <memory>
#include <string>

namespace borvant::platform {

class ContentHash {
public:
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    void add(const void* bytes, std::size_t size);
    // 64 lower-case hexadecimal digits. The hash is finished: nothing more may be added.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The hexadecimal text of a finished digest, shared by both systems.
std::string hexOf(const unsigned char* digest, std::size_t size);

}  // namespace borvant::platform
