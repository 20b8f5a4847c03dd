#pragma once
// Runs tests/peers/vendor-sign.js, which computes tokens and signatures with the object stores' own npm client
// libraries, on a JSON table of cases and returns its JSON answer (one entry per case under each key).
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "integration/cloud_peers/peers.h"
#include "support/process.h"

namespace testsupport {

inline nlohmann::json VendorSign(const nlohmann::json& cases) {
    peers::RequirePackages();
    testsupport::Child node(peers::NodeBinary(), {(peers::PeersDir() / "vendor-sign.js").string(), cases.dump()},
                            peers::PeersDir());
    if (node.Wait(std::chrono::seconds(60)) != 0) {
        throw std::runtime_error("vendor-sign.js failed: " + node.Stderr());
    }
    return nlohmann::json::parse(node.Stdout());
}

}  // namespace testsupport
