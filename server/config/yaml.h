#pragma once
// The YAML form of the configuration: the same key names and order when reading and when writing back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/server.h"

namespace YAML { class Node; }

namespace config {

// Decodes `root` (the whole file) over `out`. A key that is absent (or null) leaves its field as it was; a list
// that is present replaces the field with exactly its entries. Decoding is lenient: numbers and booleans may be
// written as text, booleans as numbers and numbers as booleans, and a text where a list of texts belongs is split
// at ",". A value that cannot be converted leaves its field alone and adds one error text; decoding goes on with
// the other keys.
std::vector<std::string> DecodeServer(const YAML::Node& root, config::Server& out);

// The keys of `root` that no configuration record describes, as dotted paths ("system.adr", "db-list[1].hots"),
// each once. Letter case is ignored as decoding ignores it.
std::vector<std::string> UnknownKeys(const YAML::Node& root);

// Every section and key of `in`, in declaration order. Texts carry the "!" tag so that the writer quotes those
// a reader would otherwise take for a number, a boolean or null.
YAML::Node EncodeServer(const config::Server& in);

// Copies `from` into `into`: mappings are merged key by key (keys only `into` has survive, a key spelt with other
// letter case is updated in place), anything else is replaced.
void MergeYaml(YAML::Node& into, const YAML::Node& from);

// YAML text of a tree. Scalars tagged "!" (quoted in the source, or texts from EncodeServer) are quoted when
// they would otherwise read back as another type.
std::string EmitYaml(const YAML::Node& root);

// The single-value converters behind DecodeServer. `path` names the value in error texts ("system.addr").
// Each returns false and appends to `errors` when the value cannot be converted; `out` is then unchanged.
namespace yaml_decode {
bool Decode(const YAML::Node& node, std::string_view path, std::string& out, std::vector<std::string>& errors);
bool Decode(const YAML::Node& node, std::string_view path, std::int64_t& out, std::vector<std::string>& errors);
bool Decode(const YAML::Node& node, std::string_view path, bool& out, std::vector<std::string>& errors);
bool Decode(const YAML::Node& node, std::string_view path, std::vector<std::string>& out,
            std::vector<std::string>& errors);
bool Decode(const YAML::Node& node, std::string_view path, std::vector<std::int64_t>& out,
            std::vector<std::string>& errors);
}  // namespace yaml_decode

}  // namespace config
