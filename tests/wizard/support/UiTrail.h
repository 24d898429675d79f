#pragma once

#include "platform/ui/UiThread.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace testing_support {

// What a page shows while a job runs, seen after every call the job makes to
// the UI thread. Each such call waits there until it has run, and every
// change a job makes to a control is one, so no state a user could see is
// missed: look() is read after each call and every change is kept, in order.
// Installed while it lives; one at a time.
template <class Look>
class UiTrail {
public:
    using Value = std::invoke_result_t<Look&>;

    explicit UiTrail(Look look) : m_look(std::move(look))
    {
        Note();
        ui::UiThread::SetCallObserverForTesting([this] { Note(); });
    }
    ~UiTrail() { ui::UiThread::SetCallObserverForTesting(nullptr); }
    UiTrail(const UiTrail&) = delete;
    UiTrail& operator=(const UiTrail&) = delete;

    // Every look that differed from the one before, the first look first.
    const std::vector<Value>& Seen() const { return m_seen; }

private:
    void Note()
    {
        Value now = m_look();
        if (m_seen.empty() || !(now == m_seen.back()))
            m_seen.push_back(std::move(now));
    }

    Look m_look;
    std::vector<Value> m_seen;
};

// The field of each look, each change once: what a user saw of that field.
template <class Value, class Field>
auto Changes(const std::vector<Value>& seen, Field field)
{
    std::vector<std::decay_t<std::invoke_result_t<Field&, const Value&>>> changes;
    for (const Value& value : seen) {
        auto part = field(value);
        if (changes.empty() || !(part == changes.back()))
            changes.push_back(std::move(part));
    }
    return changes;
}

} // namespace testing_support
