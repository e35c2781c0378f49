/*
 * Makes, reads and checks PBKDF2-HMAC-SHA256 password hashes stored as marker, iteration count,
 * salt and key joined by '$'. parse splits and validates a stored value; make_hash draws a fresh
 * salt and derives at the current count; verify derives once with the stored salt and count, or
 * through verify_nothing when the value does not parse, so every call costs one derivation.
 * current_iterations is shared by make_hash, verify_nothing and needs_rehash, and derive counts
 * each key in derivations.
 */
#include "password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <charconv>
#include <string_view>

#include "database.h"

namespace database::password {
namespace {

// Only set_iterations_for_testing changes this; stored hashes carry their own count, so
// verification never reads it.
std::atomic<std::uint32_t> current_iterations{kIterations};
std::atomic<std::uint64_t> derivations{0};

std::string encode_base64(const std::vector<unsigned char>& bytes) {
    // Four characters per started group of three bytes: a 16-byte salt takes 4*((16+2)/3) = 24
    // characters, a 32-byte key 4*11 = 44.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Strict: only the canonical encoding of exactly `expected` bytes is accepted.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, std::size_t expected) {
    // The length is checked first because EVP_DecodeBlock decodes whatever it is given.
    if (text.size() != 4 * ((expected + 2) / 3)) {
        return std::nullopt;
    }
    // EVP_DecodeBlock yields three bytes per four characters, padding included: 24 characters give
    // 18 bytes, and the resize below keeps the 16 the salt has.
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return std::nullopt;
    }
    out.resize(expected);
    // Re-encoding and comparing refuses any spelling other than the one encode_base64 writes, such
    // as stray bits in the last character before the padding.
    if (encode_base64(out) != text) {
        return std::nullopt;
    }
    return out;
}

std::vector<unsigned char> derive(const std::string& password, const std::vector<unsigned char>& salt,
                                  std::uint32_t iterations) {
    std::vector<unsigned char> key(kKeyBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1) {
        throw StorageError("PBKDF2 failed", 0);
    }
    // Relaxed ordering is enough for a count that is only read by tests.
    derivations.fetch_add(1, std::memory_order_relaxed);
    return key;
}

std::vector<unsigned char> random_bytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw StorageError("no secure random source available", 0);
    }
    return bytes;
}

}  // namespace

std::optional<ParsedHash> parse(const std::string& stored) {
    std::string_view rest(stored);
    std::string_view fields[4];
    // Exactly three '$' must appear before the last field and none inside it: "a$b$c" is refused
    // at the third field.
    for (int i = 0; i < 4; ++i) {
        const auto sep = rest.find('$');
        if (i < 3) {
            if (sep == std::string_view::npos) {
                return std::nullopt;
            }
            fields[i] = rest.substr(0, sep);
            rest.remove_prefix(sep + 1);
        } else {
            if (sep != std::string_view::npos) {
                return std::nullopt;
            }
            fields[i] = rest;
        }
    }
    if (fields[0] != kMarker) {
        return std::nullopt;
    }
    const std::string_view count = fields[1];
    // A leading zero is refused so each count has one spelling; ten digits can still exceed a
    // uint32, which from_chars reports through ec.
    if (count.empty() || count.size() > 10 || count.front() == '0') {
        return std::nullopt;
    }
    ParsedHash parsed;
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), parsed.iterations);
    if (ec != std::errc() || end != count.data() + count.size() || parsed.iterations < kMinIterations ||
        parsed.iterations > kMaxIterations) {
        return std::nullopt;
    }
    auto salt = decode_base64(fields[2], kSaltBytes);
    auto key = decode_base64(fields[3], kKeyBytes);
    if (!salt || !key) {
        return std::nullopt;
    }
    parsed.salt = std::move(*salt);
    parsed.key = std::move(*key);
    return parsed;
}

std::string make_hash(const std::string& password) {
    const std::vector<unsigned char> salt = random_bytes(kSaltBytes);
    // Read once, so the count written into the text is the one used to derive the key.
    const std::uint32_t count = current_iterations.load();
    return std::string(kMarker) + "$" + std::to_string(count) + "$" + encode_base64(salt) + "$" +
           encode_base64(derive(password, salt, count));
}

bool verify(const std::string& password, const std::string& stored) {
    const auto parsed = parse(stored);
    if (!parsed) {
        verify_nothing(password);
        return false;
    }
    const auto key = derive(password, parsed->salt, parsed->iterations);
    // Both keys are kKeyBytes long, and CRYPTO_memcmp takes the same time wherever they differ.
    return CRYPTO_memcmp(key.data(), parsed->key.data(), kKeyBytes) == 0;
}

void verify_nothing(const std::string& password) {
    // A fresh random salt and no stored key: nothing is compared, but the work is the same as
    // checking a password against a hash made today.
    (void)derive(password, random_bytes(kSaltBytes), current_iterations.load());
}

bool needs_rehash(const std::string& stored) {
    const auto parsed = parse(stored);
    // A value that does not parse reports false here.
    return parsed && parsed->iterations < current_iterations.load();
}

void set_iterations_for_testing(std::uint32_t iterations) {
    current_iterations.store(iterations);
}

std::uint32_t iterations() {
    return current_iterations.load();
}

std::uint64_t derivations_for_testing() {
    return derivations.load();
}

}  // namespace database::password
