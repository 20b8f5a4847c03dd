#pragma once
// Routes of {{{descriptionComment}}} on the private group: /{{{abbreviation}}}/...
namespace http {
class RouterGroup;
}

namespace router::{{{package}}} {

struct {{{structName}}}Router {
    void Init{{{structName}}}Router(http::RouterGroup& private_group);
};

}  // namespace router::{{{package}}}
