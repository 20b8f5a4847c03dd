#include "utils/bcrypt.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>

namespace utils {

namespace {

// The library's work area is large (tens of kilobytes): kept off the stack, one per call.
struct CryptArea {
    crypt_data data{};
};

bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Hashings running at once, at most one per core: a burst of logins then queues here instead of sharing the
// cores with every other request, whose handlers keep getting CPU time.
std::counting_semaphore<>& CryptSlots() {
    static std::counting_semaphore<> slots(std::max(1u, std::thread::hardware_concurrency()));
    return slots;
}

struct SlotHold {
    SlotHold() { CryptSlots().acquire(); }
    ~SlotHold() { CryptSlots().release(); }
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
};

// crypt_rn of `password` under `setting` (a salt or a whole hash); empty on failure. A failed call may also give a
// text starting with '*', which never matches a real hash.
std::string Crypt(std::string_view password, const std::string& setting) {
    SlotHold slot;
    auto area = std::make_unique<CryptArea>();
    const std::string phrase(password);
    const char* out = crypt_rn(phrase.c_str(), setting.c_str(), &area->data, sizeof(area->data));
    if (out == nullptr || out[0] == '*') return {};
    return out;
}

}  // namespace

Result<std::string> BcryptHash(std::string_view password) {
    if (HasNul(password)) return Failure("password contains a NUL byte");
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // No random bytes given: the library draws them from the operating system.
    if (crypt_gensalt_rn("$2a$", kBcryptCost, nullptr, 0, salt, sizeof(salt)) == nullptr)
        return Failure(std::string("bcrypt salt: ") + std::strerror(errno));
    std::string hash = Crypt(password, salt);
    if (hash.size() != 60) return Failure("bcrypt hashing failed");
    return hash;
}

bool IsBcryptHash(std::string_view text) {
    if (text.size() != 60 || text[0] != '$' || text[1] != '2' || text[3] != '$' || text[6] != '$') return false;
    if (text[2] != 'a' && text[2] != 'b' && text[2] != 'y') return false;
    if (text[4] < '0' || text[4] > '9' || text[5] < '0' || text[5] > '9') return false;
    for (char ch : text.substr(7)) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                        ch == '/';
        if (!ok) return false;
    }
    return true;
}

bool BcryptCheck(std::string_view password, std::string_view hash) {
    if (HasNul(password) || HasNul(hash) || hash.size() != 60 || hash.substr(0, 4) != "$2a$") return false;
    const std::string computed = Crypt(password, std::string(hash));
    return computed.size() == hash.size() && CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}

bool BcryptCheckDummy(std::string_view password) {
    // A hash of a random text: no password is known to match it.
    static const std::string dummy = [] {
        char salt[CRYPT_GENSALT_OUTPUT_SIZE];
        if (crypt_gensalt_rn("$2a$", kBcryptCost, nullptr, 0, salt, sizeof(salt)) == nullptr) return std::string();
        return Crypt(std::string(salt) + "-unknown-user", salt);
    }();
    if (dummy.empty()) {
        // Still spend the work of one comparison.
        (void)Crypt(password, "$2a$10$abcdefghijklmnopqrstuu");
        return false;
    }
    BcryptCheck(password, dummy);
    return false;
}

}  // namespace utils
