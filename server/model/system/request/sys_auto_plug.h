#pragma once
// A plug-in scaffold request: the plug-in's names, which optional parts to generate, and the members of its
// global settings, request and response records.
#include <string>
#include <vector>

#include "platform/record/schema.h"

namespace model::system::request {

struct AutoPlugInfo {
    std::string Key;   // member name
    std::string Type;  // C++ type of the member
    std::string Desc;  // comment

    // Only a member with a name, a type and a comment is generated.
    bool Effective() const { return !Key.empty() && !Type.empty() && !Desc.empty(); }

    static void Describe(record::Schema<AutoPlugInfo>& s) {
        s.Name("AutoPlugInfo");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("Key", &AutoPlugInfo::Key).Column("-");
        s.Field("Type", &AutoPlugInfo::Type).Column("-");
        s.Field("Desc", &AutoPlugInfo::Desc).Column("-");
    }
};

struct AutoPlugReq {
    std::string PlugName;
    std::string Snake;  // PlugName in lower case, set by the service
    std::string RouterGroup;
    bool HasGlobal = false;
    bool HasRequest = false;
    bool HasResponse = false;
    bool NeedModel = false;  // HasRequest or HasResponse, set by the service
    std::vector<AutoPlugInfo> Global;
    std::vector<AutoPlugInfo> Request;
    std::vector<AutoPlugInfo> Response;

    static void Describe(record::Schema<AutoPlugReq>& s) {
        s.Name("AutoPlugReq");
        s.JsonKeys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
        s.Field("PlugName", &AutoPlugReq::PlugName).Column("-");
        s.Field("Snake", &AutoPlugReq::Snake).Column("-");
        s.Field("RouterGroup", &AutoPlugReq::RouterGroup).Column("-");
        s.Field("HasGlobal", &AutoPlugReq::HasGlobal).Column("-");
        s.Field("HasRequest", &AutoPlugReq::HasRequest).Column("-");
        s.Field("HasResponse", &AutoPlugReq::HasResponse).Column("-");
        s.Field("NeedModel", &AutoPlugReq::NeedModel).Column("-");
        s.Nested("Global", &AutoPlugReq::Global).Json("global");
        s.Nested("Request", &AutoPlugReq::Request).Json("request");
        s.Nested("Response", &AutoPlugReq::Response).Json("response");
    }
};

}  // namespace model::system::request
