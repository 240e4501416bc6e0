#pragma once
// The fields of a request body that a page's form sends: form-urlencoded (a query string in
// the body) or multipart/form-data (what FormData makes). File parts are not fields.
#include <string_view>

#include "bridge/address.h"

namespace borvant::bridge {

// The body's fields in order, by its Content-Type; none for any other type, or for a
// multipart body without a boundary. A malformed multipart body gives the fields before
// the fault.
FormFields bodyFields(std::string_view contentType, std::string_view body);

}  // namespace borvant::bridge
