#pragma once
// {{{structName}}}Api: the handlers of {{{descriptionComment}}} (/{{{abbreviation}}}/...).
namespace http {
class Context;
}

namespace v1::{{{package}}} {

struct {{{structName}}}Api {
    static void Create{{{structName}}}(http::Context& c);       // POST /{{{abbreviation}}}/create{{{structName}}}
    static void Delete{{{structName}}}(http::Context& c);       // DELETE /{{{abbreviation}}}/delete{{{structName}}}
    static void Delete{{{structName}}}ByIds(http::Context& c);  // DELETE /{{{abbreviation}}}/delete{{{structName}}}ByIds
    static void Update{{{structName}}}(http::Context& c);       // PUT /{{{abbreviation}}}/update{{{structName}}}
    static void Find{{{structName}}}(http::Context& c);         // GET /{{{abbreviation}}}/find{{{structName}}}?ID=
    static void Get{{{structName}}}List(http::Context& c);      // GET /{{{abbreviation}}}/get{{{structName}}}List
};

}  // namespace v1::{{{package}}}
