#pragma once
// Runs tests/peers/objstore-sign.js, which computes signatures and addresses with the vendors' own client
// libraries, over a JSON array of cases and returns its JSON array of results. Node or the npm packages missing
// fail the test (run scripts/npm-test-tools); they never skip it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "integration/cloud_peers/peers.h"
#include "support/process.h"

namespace testsupport {

inline nlohmann::json VendorResults(const nlohmann::json& cases) {
    const std::filesystem::path script = peers::PeersDir() / "objstore-sign.js";
    for (const char* pkg : {"ali-oss", "esdk-obs-nodejs"}) {
        if (!std::filesystem::exists(peers::PeersDir() / "node_modules" / pkg / "package.json")) {
            throw std::runtime_error(std::string("npm package ") + pkg +
                                     " is missing under tests/peers: run scripts/npm-test-tools");
        }
    }
    TempDir dir;
    const std::filesystem::path input = dir.path() / "cases.json";
    std::ofstream(input) << cases.dump();
    Child child(peers::NodeBinary(), {script.string(), input.string()}, peers::PeersDir());
    const int status = child.Wait(std::chrono::seconds(60));
    if (status != 0) {
        throw std::runtime_error("objstore-sign.js failed (" + std::to_string(status) + "): " + child.Stderr());
    }
    nlohmann::json out = nlohmann::json::parse(child.Stdout());
    if (!out.is_array() || out.size() != cases.size()) throw std::runtime_error("objstore-sign.js: wrong answer");
    return out;
}

}  // namespace testsupport
