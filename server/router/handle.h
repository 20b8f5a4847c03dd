#pragma once
// Binds a handler object's member function as a route's handler. The handler objects are built once at start-up and
// live until the process exits, so the route may hold the object's address.
#include "platform/http/context.h"

namespace router {

template <class T>
http::Handler Handle(T& object, void (T::*method)(http::Context&)) {
    return [&object, method](http::Context& c) { (object.*method)(c); };
}

}  // namespace router
