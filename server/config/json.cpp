#include "config/json.h"

#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>

#include "config/yaml.h"

namespace config {

namespace {

// A plain scalar of the encoded tree: a number or a boolean when it reads as one (texts are tagged "!").
nlohmann::ordered_json ScalarToJson(const YAML::Node& node) {
    const std::string& text = node.Scalar();
    if (node.Tag() == "!") return text;
    if (text == "true") return true;
    if (text == "false") return false;
    if (!text.empty()) {
        std::size_t used = 0;
        try {
            long long v = std::stoll(text, &used);
            if (used == text.size()) return v;
        } catch (const std::exception&) {
        }
        try {
            double d = std::stod(text, &used);
            if (used == text.size()) return d;
        } catch (const std::exception&) {
        }
    }
    return text;
}

nlohmann::ordered_json NodeToJson(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Map: {
            nlohmann::ordered_json out = nlohmann::ordered_json::object();
            for (const auto& kv : node) out[kv.first.Scalar()] = NodeToJson(kv.second);
            return out;
        }
        case YAML::NodeType::Sequence: {
            nlohmann::ordered_json out = nlohmann::ordered_json::array();
            for (const auto& item : node) out.push_back(NodeToJson(item));
            return out;
        }
        case YAML::NodeType::Scalar:
            return ScalarToJson(node);
        default:
            return nullptr;
    }
}

YAML::Node JsonToNode(const nlohmann::json& v) {
    if (v.is_object()) {
        YAML::Node out(YAML::NodeType::Map);
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = JsonToNode(it.value());
        return out;
    }
    if (v.is_array()) {
        YAML::Node out(YAML::NodeType::Sequence);
        for (const auto& item : v) out.push_back(JsonToNode(item));
        return out;
    }
    if (v.is_string()) return YAML::Node(v.get<std::string>());
    if (v.is_boolean()) return YAML::Node(v.get<bool>() ? "true" : "false");
    if (v.is_number_integer()) return YAML::Node(v.dump());
    if (v.is_number_float()) return YAML::Node(v.dump());
    return YAML::Node(YAML::NodeType::Null);
}

}  // namespace

nlohmann::ordered_json ServerToJson(const Server& in) { return NodeToJson(EncodeServer(in)); }

std::vector<std::string> ServerFromJson(const nlohmann::json& root, Server& out) {
    if (!root.is_object()) return {"config: not an object"};
    return DecodeServer(JsonToNode(root), out);
}

}  // namespace config
