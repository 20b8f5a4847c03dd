#pragma once
// The rule sets the console handlers check their requests with (see verify.h for the rule texts). Each rule is
// "notEmpty" unless written otherwise.
#include "utils/verify.h"

namespace utils {

extern const Rules IdRules;                // ID
extern const Rules ApiRules;               // Path, Description, ApiGroup, Method
extern const Rules MenuRules;              // Path, ParentId, Name, Component; Sort "ge=0"
extern const Rules MenuMetaRules;          // Title (the menu's meta record)
extern const Rules LoginRules;             // CaptchaId, Captcha, Username, Password
extern const Rules RegisterRules;          // Username, NickName, Password, AuthorityId
extern const Rules PageInfoRules;          // Page, PageSize
extern const Rules CustomerRules;          // CustomerName, CustomerPhoneData
extern const Rules AutoCodeRules;          // Abbreviation, StructName, PackageName, Fields
extern const Rules AutoPackageRules;       // PackageName
extern const Rules AuthorityRules;         // AuthorityId, AuthorityName
extern const Rules AuthorityIdRules;       // AuthorityId
extern const Rules OldAuthorityRules;      // OldAuthorityId
extern const Rules ChangePasswordRules;    // Password, NewPassword
extern const Rules SetUserAuthorityRules;  // AuthorityId

// The named sets registered when the process starts: "PageVerify" (Page, PageSize), "IdVerify" (Id) and
// "AuthorityIdVerify" (AuthorityId).
struct NamedRules {
    const char* name;
    const Rules* rules;
};
extern const NamedRules kStartupRuleSets[3];

}  // namespace utils
