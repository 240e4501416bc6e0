#pragma once
// Addresses as the relay reads them: query components and form fields, and one strict parse
// of an address whose result is both what the host rule checks and what the client connects
// to, so the two can never disagree.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace borvant::bridge {

// "+" becomes a space and %XX escapes are decoded; nothing when an escape is malformed.
std::optional<std::string> decodeQueryComponent(std::string_view text);
// The same for the path of an address, where "+" is itself.
std::optional<std::string> decodePath(std::string_view text);

// The name=value pairs of a query string or a form body, decoded, in order. A pair that
// does not decode, or that holds ";", is skipped.
using FormFields = std::vector<std::pair<std::string, std::string>>;
FormFields parseFormFields(std::string_view text);

// The first value of `name`, or empty when there is none.
std::string firstValue(const FormFields& fields, std::string_view name);

struct Address {
    std::string scheme;      // lower case; empty for a reference without one
    bool hasAuthority = false;
    std::string host;        // as written, IPv6 literals without brackets; empty when none
    std::string port;        // digits, or empty for the scheme's default
    std::string path;        // as written; empty or starting with "/" when there is a host
    std::string opaque;      // "scheme:rest" without "//": the rest
    bool hasQuery = false;
    std::string query;       // as written, without "?"
};

// Fails, with a short English reason, on control characters, a scheme that starts with ":",
// a colon in the first segment of a relative path, a malformed escape in the path, and an
// authority with user-info, a backslash, an escape, any other character a host name cannot
// hold, or a port that is not a number from 1 to 65535.
Result<Address> parseAddress(std::string_view text);

// The address a Location value names, relative to the address that answered with it.
Result<Address> resolveReference(const Address& base, std::string_view reference);

// Path and query as they go on the request line: bytes that may not stand there (space,
// controls, non-ASCII, quotes, backslash...) are percent-encoded; existing escapes are kept.
std::string requestTarget(const Address& address);

// The same escaping for a header value that carries an address (the Referer).
std::string wireText(std::string_view text);

}  // namespace borvant::bridge
