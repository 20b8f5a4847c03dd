/*
 * Builds the constant rule sets from lists of field names, before main starts. NotEmpty gives each
 * listed field the same single rule, With then sets different texts for one field, and a small
 * table exposes three file-local sets by name.
 */
#include "utils/verify_rules.h"

namespace utils {

namespace {

// Must stay above the sets: objects in one source file are initialized in order of definition, and
// NotEmpty copies this list.
const std::vector<std::string> kNotEmpty = {"notEmpty"};

// Every field of `names` must not be empty.
Rules NotEmpty(std::initializer_list<const char*> names) {
    Rules rules;
    for (const char* name : names) rules.emplace(name, kNotEmpty);
    return rules;
}

Rules With(Rules rules, const char* name, std::vector<std::string> texts) {
    // Replaces whatever the field had. In MenuRules this leaves Sort with "ge=0" alone, so a Sort
    // of 0 passes.
    rules[name] = std::move(texts);
    return rules;
}

const Rules kPageVerify = NotEmpty({"Page", "PageSize"});
const Rules kIdVerify = NotEmpty({"Id"});
const Rules kAuthorityIdVerify = NotEmpty({"AuthorityId"});

}  // namespace

const Rules IdRules = NotEmpty({"ID"});
const Rules ApiRules = NotEmpty({"Path", "Description", "ApiGroup", "Method"});
const Rules MenuRules = With(NotEmpty({"Path", "ParentId", "Name", "Component"}), "Sort", {"ge=0"});
const Rules MenuMetaRules = NotEmpty({"Title"});
const Rules LoginRules = NotEmpty({"CaptchaId", "Captcha", "Username", "Password"});
const Rules RegisterRules = NotEmpty({"Username", "NickName", "Password", "AuthorityId"});
const Rules PageInfoRules = NotEmpty({"Page", "PageSize"});
const Rules CustomerRules = NotEmpty({"CustomerName", "CustomerPhoneData"});
const Rules AutoCodeRules = NotEmpty({"Abbreviation", "StructName", "PackageName", "Fields"});
const Rules AutoPackageRules = NotEmpty({"PackageName"});
const Rules AuthorityRules = NotEmpty({"AuthorityId", "AuthorityName"});
const Rules AuthorityIdRules = NotEmpty({"AuthorityId"});
const Rules OldAuthorityRules = NotEmpty({"OldAuthorityId"});
const Rules ChangePasswordRules = NotEmpty({"Password", "NewPassword"});
const Rules SetUserAuthorityRules = NotEmpty({"AuthorityId"});

// The pointers stay valid because the sets live until the program ends.
const NamedRules kStartupRuleSets[3] = {
    {"PageVerify", &kPageVerify},
    {"IdVerify", &kIdVerify},
    {"AuthorityIdVerify", &kAuthorityIdVerify},
};

}  // namespace utils
