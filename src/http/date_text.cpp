/*
 * Formats IMF-fixdate text for the date field and caches it at two levels: one shared copy behind
 * a mutex, and a copy in each thread. A caller compares the current whole second with its thread's
 * copy, and only when the second has changed does it take the lock, reformatting the shared text
 * unless another thread already has.
 */
#include "http/date_text.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace plivand::http {

namespace {

struct SharedDate {
    std::mutex lock;
    // -1 matches no clock reading after 1970, so the first call for any such second formats the
    // text.
    std::int64_t second = -1;
    char text[date_text_length + 1] = {};
};

SharedDate& shared_date() {
    static SharedDate date;
    return date;
}

}  // namespace

void format_date_text(std::int64_t seconds, char (&out)[date_text_length + 1]) {
    static constexpr const char* day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    // For example, 86399 seconds gives day 1970-01-01, a Thursday (c_encoding 4, "Thu"), and a
    // time of 23:59:59.
    const sys_days day = floor<days>(sys_seconds{seconds * 1s});
    const year_month_day ymd{day};
    const weekday wd{day};
    const hh_mm_ss time{sys_seconds{seconds * 1s} - day};
    std::snprintf(out, date_text_length + 1, "%s, %02u %s %04d %02d:%02d:%02d GMT", day_names[wd.c_encoding()],
                  static_cast<unsigned>(ymd.day()), month_names[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
}

std::string_view current_date_text() {
    // Each thread keeps its own copy and refreshes it from the shared one when the second
    // changes, so the common path takes no lock and the text is formatted once a second.
    thread_local std::int64_t local_second = -1;
    thread_local char local_text[date_text_length + 1];
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    if (now != local_second) {
        SharedDate& shared = shared_date();
        std::lock_guard guard(shared.lock);
        // While this thread waited for the lock, another thread may already have formatted this
        // second.
        if (shared.second != now) {
            format_date_text(now, shared.text);
            shared.second = now;
        }
        std::memcpy(local_text, shared.text, sizeof local_text);
        local_second = now;
    }
    return {local_text, date_text_length};
}

}  // namespace plivand::http
