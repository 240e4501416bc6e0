#include "platform/text/code_page_936.h"

#include <cerrno>

#include <iconv.h>

namespace borvant::platform {
namespace {

// One whole conversion with iconv, without transliteration: any byte sequence that the
// target cannot take, or that is not a character of the source, fails the conversion.
Result<std::optional<std::string>> convert(const char* to, const char* from,
                                           std::string_view input) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return fail(std::string("iconv cannot convert ") + from + " to " + to);
    std::string output(input.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    bool converted = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != std::size_t(-1)) continue;
        if (errno == E2BIG) {
            std::size_t done = std::size_t(out - output.data());
            output.resize(output.size() * 2);
            out = output.data() + done;
            outLeft = output.size() - done;
            continue;
        }
        converted = false;  // EILSEQ or EINVAL (a sequence cut short at the end)
        break;
    }
    iconv_close(cd);
    if (!converted) return std::optional<std::string>();
    output.resize(std::size_t(out - output.data()));
    return std::optional<std::string>(std::move(output));
}

}  // namespace

Result<std::optional<std::string>> decodeCodePage936(std::string_view bytes) {
    return convert("UTF-8", "CP936", bytes);
}

Result<std::optional<std::string>> encodeCodePage936(std::string_view utf8) {
    return convert("CP936", "UTF-8", utf8);
}

}  // namespace borvant::platform
