/*
 * Keeps a bounded, mutex-guarded history of what the simulated units saw and formats each entry as
 * one line of text. add appends an entry, wakes every thread blocked in waitFor, and then calls
 * the observer outside the lock. Readers copy the history, count matches, or wait on predicates
 * built by requestFor and ofKind. The observer sits behind a shared_ptr that add copies under the
 * lock, so replacing it never pulls it from under a running call.
 */
#include "unitsim/RequestLog.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace unitsim
{
namespace
{
    std::string clockText (std::chrono::system_clock::time_point time)
    {
        const auto seconds = std::chrono::system_clock::to_time_t (time);
        // The epoch milliseconds modulo 1000 give the fraction of the current second. For example,
        // ...123456 ms prints as .456.
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds> (time.time_since_epoch()).count() % 1000;
        // localtime_r fills this caller-owned tm, so threads logging at once share no static
        // buffer.
        std::tm local {};
        ::localtime_r (&seconds, &local);
        std::ostringstream out;
        out << std::put_time (&local, "%H:%M:%S") << '.' << std::setw (3) << std::setfill ('0') << millis;
        return out.str();
    }

    std::string printable (const std::string& text, std::size_t limit)
    {
        std::string result;
        // Printable ASCII passes through and CR and LF become visible escapes. Every other byte,
        // including those above 127 (negative as char), becomes ?.
        for (const char c : text.substr (0, limit))
            result += (c >= 32 && c < 127) ? std::string (1, c) : (c == '\r' ? "\\r" : c == '\n' ? "\\n" : "?");
        if (text.size() > limit)
            result += "...";
        return result;
    }
} // namespace

std::string describe (const LogEntry& entry)
{
    std::ostringstream out;
    // The unit column is padded to 15, the width of the longest dotted quad. Entries from the
    // discovery socket carry no unit and show *.
    out << clockText (entry.time) << "  " << std::left << std::setw (15) << (entry.unit.empty() ? "*" : entry.unit) << "  ";

    switch (entry.kind)
    {
        case LogEntry::Kind::httpRequest: out << "GET " << entry.path << "  from " << entry.peer; break;
        case LogEntry::Kind::tcpConnect: out << "connection without request from " << entry.peer; break;
        case LogEntry::Kind::knobChange: out << "knob " << entry.knob << " = " << entry.value; break;
        case LogEntry::Kind::badKnobPair: out << "knob pair ignored: \"" << printable (entry.raw, 80) << '"'; break;
        case LogEntry::Kind::discoveryProbe: out << "discovery probe from " << entry.peer << " to " << entry.path; break;
        case LogEntry::Kind::discoveryReply: out << "discovery reply to " << entry.peer; break;
        case LogEntry::Kind::strayDatagram:
            out << "stray datagram on discovery port from " << entry.peer << ": \"" << printable (entry.raw, 60) << '"';
            break;
        case LogEntry::Kind::problem: out << "problem: " << entry.raw; break;
    }
    return out.str();
}

void RequestLog::add (LogEntry entry)
{
    std::shared_ptr<Observer> toCall;
    {
        std::lock_guard<std::mutex> guard (lock);
        // When full, the oldest tenth goes in one step: at 100000 entries the first 10000 are
        // erased, so trimming runs once per 10000 adds rather than on every add.
        if (log.size() >= entryLimit)
            log.erase (log.begin(), log.begin() + static_cast<long> (entryLimit / 10));
        log.push_back (entry);
        // The observer is copied here and called after the lock is released, so it may call back
        // into the log without deadlocking.
        toCall = observer;
    }
    added.notify_all();

    // An observer holding an empty std::function is skipped.
    if (toCall != nullptr && *toCall)
        (*toCall) (entry);
}

std::vector<LogEntry> RequestLog::entries() const
{
    std::lock_guard<std::mutex> guard (lock);
    // Returns a copy, so the caller reads without the lock while writers keep appending.
    return { log.begin(), log.end() };
}

std::size_t RequestLog::count (const Predicate& matches) const
{
    std::lock_guard<std::mutex> guard (lock);
    return static_cast<std::size_t> (std::count_if (log.begin(), log.end(), matches));
}

void RequestLog::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    log.clear();
}

std::optional<LogEntry> RequestLog::waitFor (const Predicate& matches, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> guard (lock);
    std::optional<LogEntry> found;

    // The predicate rescans the whole log on each wake, so an entry added before the call is found
    // at once and spurious wakeups do no harm. At the deadline it runs once more, so a match that
    // arrived just in time is still returned.
    added.wait_until (guard, deadline, [&]
    {
        const auto match = std::find_if (log.begin(), log.end(), matches);
        if (match != log.end())
            found = *match;
        return found.has_value();
    });
    return found;
}

void RequestLog::setObserver (Observer newObserver)
{
    std::lock_guard<std::mutex> guard (lock);
    // A new shared_ptr replaces the old one rather than assigning into it, so a copy taken by add
    // stays valid while it runs.
    observer = std::make_shared<Observer> (std::move (newObserver));
}

RequestLog::Predicate RequestLog::requestFor (const std::string& unit, const std::string& pathPrefix)
{
    return [unit, pathPrefix] (const LogEntry& entry)
    {
        // An empty unit matches every unit. The path must begin with pathPrefix, and an empty
        // prefix matches any path.
        return entry.kind == LogEntry::Kind::httpRequest && (unit.empty() || entry.unit == unit)
               && entry.path.compare (0, pathPrefix.size(), pathPrefix) == 0;
    };
}

RequestLog::Predicate RequestLog::ofKind (LogEntry::Kind kind, const std::string& unit)
{
    return [kind, unit] (const LogEntry& entry) { return entry.kind == kind && (unit.empty() || entry.unit == unit); };
}
} // namespace unitsim
