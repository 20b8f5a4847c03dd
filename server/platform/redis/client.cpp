/*
 * Sends commands over one lazily opened hiredis connection guarded by a mutex. The public calls go
 * through Command, which takes the lock, connects when ctx_ is null and hands the arguments to
 * SendLocked. Methods ending in Locked expect the lock to be held already. SendLocked copies what
 * it needs out of the hiredis reply, so callers never have to free one.
 */
#include "platform/redis/client.h"

#include <hiredis/hiredis.h>

#include <vector>

namespace redis {

struct Client::Reply {
    int type = REDIS_REPLY_NIL;
    std::string str;
    long long integer = 0;
};

Client::Client(Options options) : options_(std::move(options)) {}

Client::~Client() {
    std::lock_guard lock(mu_);
    DropLocked();
}

// A null ctx_ is what tells Command to reconnect, and it makes a second drop harmless.
void Client::DropLocked() {
    if (ctx_) redisFree(ctx_);
    ctx_ = nullptr;
}

// Splits into whole seconds and the rest in microseconds: 1500 ms gives 1 and 500000.
static timeval ToTimeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<long>(ms.count() / 1000);
    tv.tv_usec = static_cast<long>((ms.count() % 1000) * 1000);
    return tv;
}

void Client::ConnectLocked() {
    // The last colon marks the port, so "::1:6379" gives host "::1".
    auto colon = options_.addr.rfind(':');
    if (colon == std::string::npos) throw Error("redis: address must be host:port: " + options_.addr);
    std::string host = options_.addr.substr(0, colon);
    int port = 0;
    try {
        port = std::stoi(options_.addr.substr(colon + 1));
    } catch (const std::exception&) {
        throw Error("redis: bad port in address " + options_.addr);
    }
    if (host.empty()) host = "127.0.0.1";
    redisContext* c = redisConnectWithTimeout(host.c_str(), port, ToTimeval(options_.connect_timeout));
    if (!c) throw Error("redis: cannot allocate context");
    if (c->err) {
        // Copied first because errstr lives in the context that redisFree releases.
        std::string msg = c->errstr;
        redisFree(c);
        throw Error("dial tcp " + options_.addr + ": " + msg);
    }
    if (options_.command_timeout.count() > 0) redisSetTimeout(c, ToTimeval(options_.command_timeout));
    // Set before the handshake because SendLocked works on ctx_.
    ctx_ = c;
    try {
        if (!options_.password.empty()) SendLocked({"AUTH", options_.password});
        if (options_.db != 0) SendLocked({"SELECT", std::to_string(options_.db)});
    } catch (const Error&) {
        // Without this drop the next command would find ctx_ set and run on a connection that is
        // not logged in or is on the wrong database.
        DropLocked();
        throw;
    }
}

// One command on the open connection. A transport failure drops the connection and throws with `transport`
// set; a server error reply throws too.
Client::Reply Client::SendLocked(std::initializer_list<std::string> args, bool* transport) {
    // Pointers and lengths go separately, so values may hold spaces or zero bytes. The pointers
    // refer into `args`, which must live until the command returns.
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    auto* r = static_cast<redisReply*>(
        redisCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data()));
    if (!r) {
        std::string msg = ctx_->errstr;
        DropLocked();
        if (transport) *transport = true;
        throw Error("redis: " + msg);
    }
    Reply out;
    out.type = r->type;
    if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS || r->type == REDIS_REPLY_ERROR)
        out.str.assign(r->str, r->len);
    if (r->type == REDIS_REPLY_INTEGER) out.integer = r->integer;
    freeReplyObject(r);
    // Thrown after the reply is freed. `transport` stays unset, so Command does not repeat a
    // command the server refused.
    if (out.type == REDIS_REPLY_ERROR) throw Error(out.str);
    return out;
}

Client::Reply Client::Command(std::initializer_list<std::string> args) {
    // Held across connecting and the retry, so a slow server holds up other callers too.
    std::lock_guard lock(mu_);
    // One retry: an idle connection may have been closed by the server since the last call.
    for (int attempt = 0;; ++attempt) {
        // Outside the try, so a failed connect is thrown at once.
        if (!ctx_) ConnectLocked();
        bool transport = false;
        try {
            return SendLocked(args, &transport);
        } catch (const Error&) {
            // After a transport failure ctx_ is null and the next round reconnects. The first
            // attempt may already have reached the server, so a command sent through here has to
            // bear being run twice.
            if (!transport || attempt > 0) throw;
        }
    }
}

std::string Client::Ping() { return Command({"PING"}).str; }

std::optional<std::string> Client::Get(const std::string& key) {
    Reply r = Command({"GET", key});
    if (r.type == REDIS_REPLY_NIL) return std::nullopt;
    return r.str;
}

void Client::Set(const std::string& key, const std::string& value, std::chrono::milliseconds ttl) {
    if (ttl.count() > 0)
        Command({"SET", key, value, "PX", std::to_string(ttl.count())});
    else
        Command({"SET", key, value});
}

void Client::Del(const std::string& key) { Command({"DEL", key}); }

}  // namespace redis
