#include "router/{{{package}}}/{{{humpPackageName}}}.h"

#include "api/v1/{{{package}}}/{{{humpPackageName}}}.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::{{{package}}} {

void {{{structName}}}Router::Init{{{structName}}}Router(http::RouterGroup& private_group) {
    // Changes are audited; reads are not.
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/{{{abbreviation}}}");
    http::RouterGroup plain = private_group.Group("/{{{abbreviation}}}");
    using v1::{{{package}}}::{{{structName}}}Api;
    audited.POST("/create{{{structName}}}", {{{structName}}}Api::Create{{{structName}}});
    audited.DELETE("/delete{{{structName}}}", {{{structName}}}Api::Delete{{{structName}}});
    audited.DELETE("/delete{{{structName}}}ByIds", {{{structName}}}Api::Delete{{{structName}}}ByIds);
    audited.PUT("/update{{{structName}}}", {{{structName}}}Api::Update{{{structName}}});
    plain.GET("/find{{{structName}}}", {{{structName}}}Api::Find{{{structName}}});
    plain.GET("/get{{{structName}}}List", {{{structName}}}Api::Get{{{structName}}}List);
}

}  // namespace router::{{{package}}}
