#pragma once
// Routes call members of handler objects built once at start-up; the objects live until exit, so the route may
// keep their address.
#include "platform/http/context.h"

namespace router {

template <class T>
http::Handler Handle(T& object, void (T::*method)(http::Context&)) {
    return [&object, method](http::Context& c) { (object.*method)(c); };
}

}  // namespace router
