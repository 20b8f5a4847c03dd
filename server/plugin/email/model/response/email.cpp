/*
 * Maps the keys of a send request to the struct's fields, with lower camel-case keys and no column
 * names.
 */
#include "plugin/email/model/response/email.h"

#include "platform/record/schema.h"

namespace plugin::email::model::response {

void Email::Describe(record::Schema<Email>& s) {
    s.Name("Email");
    s.Keys(record::KeyStyle::LowerCamel).Columns(record::KeyStyle::None);
    s.Field("To", &Email::to);
    s.Field("Subject", &Email::subject);
    s.Field("Body", &Email::body);
}

}  // namespace plugin::email::model::response
