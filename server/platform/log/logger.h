#pragma once
// Structured logger interface shared by the whole process. Implementations (sinks, layouts, rotation) live
// with whoever builds the logger; callers only see levels, a message and typed fields.
#include <chrono>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace logging {

// Lowest first.
enum class Level { Debug, Info, Warn, Error, DPanic, Panic, Fatal };

// The name used in file names and in the lower-case level layout: debug, info, warn, error, dpanic, panic, fatal.
const char* LevelName(Level level);

// One structured field. Durations are written as seconds (floating point).
struct Field {
    using Value = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string,
                               std::chrono::nanoseconds>;
    std::string key;
    Value value;

    Field(std::string k, const char* v) : key(std::move(k)), value(std::string(v ? v : "")) {}
    Field(std::string k, std::string_view v) : key(std::move(k)), value(std::string(v)) {}
    Field(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
    Field(std::string k, bool v) : key(std::move(k)), value(v) {}
    Field(std::string k, double v) : key(std::move(k)), value(v) {}
    Field(std::string k, std::nullptr_t) : key(std::move(k)), value(nullptr) {}
    template <class Rep, class Period>
    Field(std::string k, std::chrono::duration<Rep, Period> d)
        : key(std::move(k)), value(std::chrono::duration_cast<std::chrono::nanoseconds>(d)) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Field(std::string k, I v) : key(std::move(k)) {
        if constexpr (std::is_signed_v<I>) value = static_cast<std::int64_t>(v);
        else value = static_cast<std::uint64_t>(v);
    }
};

// Called concurrently from every thread; implementations serialise their own writes.
class Logger {
public:
    virtual ~Logger() = default;

    // Entries below this level are dropped before any formatting.
    virtual bool Enabled(Level level) const = 0;
    virtual void Write(Level level, std::string_view message, std::span<const Field> fields,
                       const std::source_location& caller) = 0;

    void Debug(std::string_view msg, std::initializer_list<Field> fields = {},
               std::source_location caller = std::source_location::current()) {
        Log(Level::Debug, msg, fields, caller);
    }
    void Info(std::string_view msg, std::initializer_list<Field> fields = {},
              std::source_location caller = std::source_location::current()) {
        Log(Level::Info, msg, fields, caller);
    }
    void Warn(std::string_view msg, std::initializer_list<Field> fields = {},
              std::source_location caller = std::source_location::current()) {
        Log(Level::Warn, msg, fields, caller);
    }
    void Error(std::string_view msg, std::initializer_list<Field> fields = {},
               std::source_location caller = std::source_location::current()) {
        Log(Level::Error, msg, fields, caller);
    }

private:
    void Log(Level level, std::string_view msg, std::initializer_list<Field> fields,
             const std::source_location& caller) {
        if (Enabled(level)) Write(level, msg, std::span<const Field>(fields.begin(), fields.size()), caller);
    }
};

}  // namespace logging
