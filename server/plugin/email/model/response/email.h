#pragma once
// The body of a send request.
#include <string>

namespace record {
template <class T>
class Schema;
}

namespace plugin::email::model::response {

struct Email {
    std::string to;       // to: one or more addresses separated by ","
    std::string subject;  // subject
    std::string body;     // body: sent as HTML

    static void Describe(record::Schema<Email>& s);
};

}  // namespace plugin::email::model::response
