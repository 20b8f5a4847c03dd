/*
 * Gives a test a known process environment for as long as one object lives. Tests create it first,
 * then set variables and write files under home(). The environment belongs to the whole process,
 * so tests using it must not run in parallel threads.
 */
#pragma once
// Saves the AWS variables and HOME, clears them for the test, and puts everything back afterwards. Instance
// metadata is disabled unless a test sets it up against its own peer: no test may reach 169.254.169.254.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "support/process.h"

class AwsEnvGuard {
public:
    AwsEnvGuard() {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            // Copied at once, as the pointer from getenv may not survive later changes. nullopt
            // keeps "unset" apart from "set but empty".
            saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
            unsetenv(name);
        }
        // Has to follow the loop, which saves the real HOME and then unsets it.
        setenv("HOME", home_.path().c_str(), 1);
        setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
    }
    // Runs before home_ is destroyed, so HOME no longer points there by then.
    ~AwsEnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    const testsupport::TempDir& home() const { return home_; }

private:
    // Only these names are cleared and restored; a test that sets another variable leaks it into
    // later tests.
    static constexpr const char* kNames[] = {"HOME",
                                             "AWS_ACCESS_KEY_ID",
                                             "AWS_ACCESS_KEY",
                                             "AWS_SECRET_ACCESS_KEY",
                                             "AWS_SECRET_KEY",
                                             "AWS_SESSION_TOKEN",
                                             "AWS_PROFILE",
                                             "AWS_DEFAULT_PROFILE",
                                             "AWS_SHARED_CREDENTIALS_FILE",
                                             "AWS_CONFIG_FILE",
                                             "AWS_REGION",
                                             "AWS_DEFAULT_REGION",
                                             "AWS_EC2_METADATA_DISABLED",
                                             "AWS_EC2_METADATA_SERVICE_ENDPOINT",
                                             "AWS_ENDPOINT_URL",
                                             "AWS_ENDPOINT_URL_MARKETPLACE_METERING",
                                             "AWS_ENDPOINT_URL_SQS",
                                             "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS",
                                             "AWS_MAX_ATTEMPTS"};
    std::map<std::string, std::optional<std::string>> saved_;
    testsupport::TempDir home_;
};
