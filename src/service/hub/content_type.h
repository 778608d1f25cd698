#pragma once
// Whether a `start` request's content-type value names JSON: visible ASCII and tabs only, a
// media type "type/subtype" with optional ";name=value" parameters (values may be quoted),
// type "application" and subtype "json" without regard to case, where a subtype ends at its
// last "+" after the first character (so application/json+x is JSON, application/vnd.x+json
// is not). Parameters are ignored.
#include <string_view>

namespace plivand {

bool names_json(std::string_view content_type);

}  // namespace plivand
