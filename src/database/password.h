// Password hashes: PBKDF2-HMAC-SHA256, stored as
//   pbkdf2_sha256$<iterations>$<salt base64>$<key base64>
// The stored text records its own iteration count, so a hash made with another count still
// verifies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace database::password {

inline constexpr const char* kMarker = "pbkdf2_sha256";
// OWASP's floor for PBKDF2-HMAC-SHA256 is 600,000; one million costs a fraction of a second.
inline constexpr std::uint32_t kIterations = 1'000'000;
// A stored count outside this range is refused without deriving anything, so a damaged or
// hostile value cannot make a login take minutes.
inline constexpr std::uint32_t kMinIterations = 1'000;
inline constexpr std::uint32_t kMaxIterations = 10'000'000;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kKeyBytes = 32;

struct ParsedHash {
    std::uint32_t iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> key;
};

// Only a value that parses completely is a usable hash. A value without the marker is a plain
// password left by an earlier version; a marked value that does not parse is refused.
std::optional<ParsedHash> parse(const std::string& stored);

std::string make_hash(const std::string& password);
// Always derives exactly one key, also when `stored` is not a usable hash: a refusal then costs
// what a wrong password costs, so the answer's timing does not tell which case it was.
bool verify(const std::string& password, const std::string& stored);
// One derivation at the current work factor against a key nobody has: what checking a password
// costs when there is no account to check it against.
void verify_nothing(const std::string& password);
// True when `stored` verified but was made with a lower work factor than new hashes get.
bool needs_rehash(const std::string& stored);

// Test-only: lowers the work factor of new hashes so tests stay fast. Verification is
// unaffected, since every hash carries its own count.
void set_iterations_for_testing(std::uint32_t iterations);
std::uint32_t iterations();
// Test-only: how many keys have been derived in this process, to show that every refused
// sign-in costs the same work.
std::uint64_t derivations_for_testing();

}  // namespace database::password
