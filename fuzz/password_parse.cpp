// The stored-hash parser, both ways. Any text it accepts must be exactly the canonical form of
// what it returned, with the count inside its bounds. And a canonical text built from the
// input's bytes (any count, salt and key) must be accepted exactly when its count is inside the
// bounds, giving back those same fields. Base64 here is written out by hand, apart from the
// encoder the program uses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/password.h"

namespace password = database::password;

namespace {

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t b0 = bytes[i];
        const std::uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const std::uint32_t n = (b0 << 16) | (b1 << 8) | b2;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

std::string canonical(std::uint64_t iterations, const std::vector<unsigned char>& salt,
                      const std::vector<unsigned char>& key) {
    return std::string("pbkdf2_sha256$") + std::to_string(iterations) + "$" + base64(salt) + "$" +
           base64(key);
}

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Any text: accepted only in canonical form, with its count in bounds.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = password::parse(text)) {
        if (parsed->iterations < password::kMinIterations || parsed->iterations > password::kMaxIterations) {
            fail("count out of bounds accepted", text);
        }
        if (parsed->salt.size() != password::kSaltBytes || parsed->key.size() != password::kKeyBytes ||
            canonical(parsed->iterations, parsed->salt, parsed->key) != text) {
            fail("accepted a text that is not the canonical form of what it returned", text);
        }
    }

    // A well-formed text from the input's bytes: a count (up to 2^40, beyond 32 bits), a salt and
    // a key.
    if (size >= 5 + password::kSaltBytes + password::kKeyBytes) {
        std::uint64_t count = 0;
        for (int i = 0; i < 5; ++i) {
            count = (count << 8) | data[i];
        }
        // Mostly near the bounds, where mistakes live.
        if ((data[0] & 3) != 0) {
            count = password::kMinIterations - 2 + count % 8 +
                    (data[0] & 1 ? 0 : password::kMaxIterations - password::kMinIterations);
        }
        const std::vector<unsigned char> salt(data + 5, data + 5 + password::kSaltBytes);
        const std::vector<unsigned char> key(data + 5 + password::kSaltBytes,
                                             data + 5 + password::kSaltBytes + password::kKeyBytes);
        const std::string stored = canonical(count, salt, key);
        const bool in_bounds = count >= password::kMinIterations && count <= password::kMaxIterations;
        const auto parsed = password::parse(stored);
        if (parsed.has_value() != in_bounds) {
            fail(in_bounds ? "refused a well-formed hash" : "accepted a count out of bounds", stored);
        }
        if (parsed && (parsed->iterations != count || parsed->salt != salt || parsed->key != key)) {
            fail("fields changed", stored);
        }
    }
    return 0;
}
