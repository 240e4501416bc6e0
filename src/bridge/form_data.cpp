/*
 * Turns a request body into name/value pairs, with the content type choosing between the
 * query-string parser and a multipart scanner. The scanner walks the body from delimiter to
 * delimiter, cuts each part into head and content, and asks the head for a field name. A part that
 * yields no name is stepped over. Parsing works on views into the caller's strings, and text is
 * copied only for parameter values and finished fields.
 */
#include "bridge/form_data.h"

#include "bridge/http_message.h"

namespace borvant::bridge {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A header value of the form `type; name=value; name="quoted value"`: its type, and the
// value of one parameter (nothing when absent).
std::string_view mediaType(std::string_view value) { return trimmed(value.substr(0, value.find(';'))); }

// Returns a copy rather than a view because unescaping can change the text. The first parameter
// with the wanted name wins.
std::optional<std::string> parameter(std::string_view value, std::string_view wanted) {
    std::size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;  // past ';'
        std::size_t eq = value.find('=', i);
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view name = trimmed(value.substr(i, eq - i));
        i = eq + 1;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        std::string text;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                // A backslash makes the next character literal, so "a\"b" gives a"b and the inner
                // quote doesn't end the value.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                text.push_back(value[i]);
            }
            if (i < value.size()) ++i;  // past the closing quote
            // The search resumes after the closing quote, so a semicolon inside the quotes never
            // splits the value.
            i = value.find(';', i);
        } else {
            std::size_t end = value.find(';', i);
            text = std::string(trimmed(value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)));
            i = end;
        }
        if (sameFieldName(name, wanted)) return text;
    }
    return std::nullopt;
}

// One part's header lines (up to the empty line): its field name, unless it is a file.
std::optional<std::string> partFieldName(std::string_view head) {
    std::optional<std::string> name;
    while (!head.empty()) {
        std::size_t end = head.find("\r\n");
        std::string_view line = head.substr(0, end);
        // Advancing before the line is examined lets the continue below move on without looping
        // forever.
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !sameFieldName(trimmed(line.substr(0, colon)), "Content-Disposition"))
            continue;
        std::string_view value = line.substr(colon + 1);
        if (!sameFieldName(mediaType(value), "form-data")) return std::nullopt;
        // Presence alone decides: a filename that is present but empty still marks the part as a
        // file.
        if (parameter(value, "filename") || parameter(value, "filename*")) return std::nullopt;
        name = parameter(value, "name");
    }
    return name;
}

FormFields multipartFields(std::string_view body, std::string_view boundary) {
    FormFields fields;
    if (boundary.empty() || boundary.size() > 200) return fields;
    const std::string delimiter = "--" + std::string(boundary);
    // The line end before a delimiter belongs to the delimiter, so it is not part of the field's
    // value.
    const std::string nextPart = "\r\n" + delimiter;
    // The first delimiter opens the body or follows the preamble's last line end.
    std::size_t at = body.substr(0, delimiter.size()) == delimiter ? 0 : body.find(nextPart);
    if (at == std::string_view::npos) return fields;
    at += at == 0 ? delimiter.size() : nextPart.size();
    for (;;) {
        if (body.substr(at, 2) == "--") return fields;  // the closing delimiter
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t')) ++at;
        if (body.substr(at, 2) != "\r\n") return fields;
        at += 2;
        std::size_t headEnd = body.find("\r\n\r\n", at);
        // Without this case, a part that starts with its empty line would take a later blank line
        // in its content as the end of its head.
        std::size_t blank = body.substr(at, 2) == "\r\n" ? at : headEnd;  // a part without header lines
        if (blank == std::string_view::npos) return fields;
        std::string_view head = body.substr(at, blank - at);
        // With head "A: b" at offset 0, blank is 4 and the content starts at 8; with no head only
        // one line end is skipped.
        std::size_t contentStart = blank + (blank == at ? 2 : 4);
        std::size_t contentEnd = body.find(nextPart, contentStart);
        // A part with no delimiter after it is dropped, while the fields already collected are
        // kept.
        if (contentEnd == std::string_view::npos) return fields;
        if (auto name = partFieldName(head))
            fields.emplace_back(std::move(*name), std::string(body.substr(contentStart, contentEnd - contentStart)));
        at = contentEnd + nextPart.size();
    }
}

}  // namespace

FormFields bodyFields(std::string_view contentType, std::string_view body) {
    std::string_view type = mediaType(contentType);
    if (sameFieldName(type, "application/x-www-form-urlencoded")) return parseFormFields(body);
    if (sameFieldName(type, "multipart/form-data"))
        return multipartFields(body, parameter(contentType, "boundary").value_or(""));
    return {};
}

}  // namespace borvant::bridge
