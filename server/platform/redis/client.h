#pragma once
// A small Redis client over hiredis: PING, GET and SET with expiry. Thread-safe: calls share one connection
// under a lock and the connection is re-established after a network failure.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

struct redisContext;

namespace redis {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string addr;  // host:port
    std::string password;
    long long db = 0;
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds command_timeout{0};  // 0: no deadline
};

class Client {
public:
    // Creates the client; the connection is made lazily by the first command.
    explicit Client(Options options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The server's reply to PING ("PONG"); throws Error.
    std::string Ping();
    // nullopt when the key is absent; throws Error on failure.
    std::optional<std::string> Get(const std::string& key);
    // ttl <= 0: no expiry.
    void Set(const std::string& key, const std::string& value, std::chrono::milliseconds ttl);
    void Del(const std::string& key);

private:
    struct Reply;
    Reply Command(std::initializer_list<std::string> args);
    Reply SendLocked(std::initializer_list<std::string> args, bool* transport = nullptr);
    void ConnectLocked();
    void DropLocked();

    Options options_;
    std::mutex mu_;
    redisContext* ctx_ = nullptr;
};

}  // namespace redis
