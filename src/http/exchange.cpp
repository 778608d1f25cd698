/*
 * Compares names by folding only ASCII A-Z to lower case, and finds a request's first matching
 * field by a linear scan.
 */
#include "http/exchange.h"

namespace plivand::http {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Bytes outside A-Z, non-ASCII ones included, must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::optional<std::string_view> Request::field(std::string_view name) const {
    for (const FieldView& f : fields)
        if (equals_ignoring_case(f.name, name)) return f.value;
    return std::nullopt;
}

}  // namespace plivand::http
