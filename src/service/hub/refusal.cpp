/*
 * Builds the fixed refusals and folds them together. A held 405 gives way to anything, an incoming
 * 405 never displaces another status, and otherwise only a strictly higher status wins. For
 * example, 405, then 415, then 400 leaves 415.
 */
#include "service/hub/refusal.h"

namespace plivand {

Refusal method_mismatch() { return {405, "HTTP method not allowed"}; }

Refusal unsupported_content_type() { return {415, "The request's content-type is not supported"}; }

Refusal body_read_failure(std::string_view failure_text) {
    return {400, "Request body read error: " + std::string(failure_text)};
}

Refusal body_decode_failure(std::string_view decode_message) {
    return {400, "Request body deserialize error: " + std::string(decode_message)};
}

void hold_refusal(std::optional<Refusal>& held, Refusal next) {
    if (!held || held->status == 405 || (next.status != 405 && next.status > held->status))
        held = std::move(next);
}

http::Answer refusal_answer(Refusal refusal) {
    return {refusal.status, TEXT_CONTENT_TYPE, std::move(refusal.text)};
}

}  // namespace plivand
