#pragma once
// Why a route could not take a request, and how the refusals of all routes become one answer.
// A path mismatch is no refusal at all: it is simply not held.
#include <optional>
#include <string>

#include "http/exchange.h"

namespace plivand {

struct Refusal {
    unsigned status;
    std::string text;  // the answer's body
};

inline constexpr std::string_view TEXT_CONTENT_TYPE = "text/plain; charset=utf-8";

Refusal method_mismatch();
Refusal unsupported_content_type();
Refusal body_read_failure(std::string_view failure_text);
Refusal body_decode_failure(std::string_view decode_message);

// Folds the next refusal (in route order) into the one held so far: anything beats a 405,
// otherwise the higher status wins and an equal status stays with the earlier route.
void hold_refusal(std::optional<Refusal>& held, Refusal next);

http::Answer refusal_answer(Refusal refusal);

}  // namespace plivand
