#pragma once
// The model text that configures the engine: sections "[request_definition]", "[policy_definition]",
// "[role_definition]", "[policy_effect]" and "[matchers]" with one "key = value" line each. The engine implements
// exactly one model (subject equality, keyMatch2 on the object, action equality, allow when any rule matches); a
// text that says anything else is refused rather than decided differently from what it says.
#include <string>
#include <string_view>

namespace policy {

// Empty when the engine gives `text` its meaning; otherwise what does not fit.
std::string CheckModel(std::string_view text);

}  // namespace policy
