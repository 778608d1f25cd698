/*
 * Decides whether a content-type value names JSON, using a forward-only Reader over the text.
 * names_json first rejects bytes that are not visible ASCII or tab. It then reads type, '/' and
 * subtype as tokens, and requires every remaining byte to form ';' parameters. Finally it compares
 * the type and the part of the subtype before its last '+'.
 */
#include "service/hub/content_type.h"

#include "http/exchange.h"

namespace plivand {

namespace {

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}
    bool done() const { return at_ == text_.size(); }
    bool take(char c) {
        if (done() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    std::string_view token() {
        const std::size_t start = at_;
        while (!done() && is_token_char(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }
    void skip_spaces() {
        while (!done() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    bool quoted_string() {
        if (!take('"')) return false;
        while (!done()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // A backslash skips the next character, so \" does not end the string. A string that
            // reaches the end of the text without its closing quote fails.
            if (c == '\\' && !done()) ++at_;
        }
        return false;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

bool visible_ascii_or_tab(std::string_view text) {
    for (char c : text)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    return true;
}

}  // namespace

bool names_json(std::string_view content_type) {
    if (!visible_ascii_or_tab(content_type)) return false;
    Reader reader(content_type);
    const std::string_view type = reader.token();
    if (type.empty() || !reader.take('/')) return false;
    std::string_view subtype = reader.token();
    if (subtype.empty()) return false;
    while (!reader.done()) {
        if (!reader.take(';')) return false;
        // Spaces are skipped only right after ';'. A space before ';' or around '=' therefore
        // makes the value invalid.
        reader.skip_spaces();
        if (reader.token().empty() || !reader.take('=')) return false;
        if (!reader.quoted_string() && reader.token().empty()) return false;
    }
    const auto plus = subtype.rfind('+');
    // Requiring plus > 0 keeps a subtype such as '+json' whole, while 'vnd.x+json' is cut to
    // 'vnd.x'.
    if (plus != std::string_view::npos && plus > 0) subtype = subtype.substr(0, plus);
    return http::equals_ignoring_case(type, "application") && http::equals_ignoring_case(subtype, "json");
}

}  // namespace plivand
