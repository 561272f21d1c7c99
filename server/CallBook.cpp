/*
 * Live calls sit in a vector searched in order, and missed calls sit in a map keyed by callee.
 * callOf is the lookup that between and leave build on, and it returns the first call listing the
 * user. leave ends that whole call through end, which matches both directions. Missed calls stay
 * until takeMissed hands them over.
 */
#include "server/CallBook.h"

#include <algorithm>

namespace intercom::server {

std::optional<CallBook::Call> CallBook::callOf(std::int64_t user) const {
    const auto found = std::find_if(calls_.begin(), calls_.end(), [user](const Call& call) {
        return call.caller == user || call.callee == user;
    });
    return found == calls_.end() ? std::nullopt : std::optional(*found);
}

std::optional<CallBook::Call> CallBook::between(std::int64_t a, std::int64_t b) const {
    const auto call = callOf(a);
    if (call &&
        ((call->caller == a && call->callee == b) || (call->caller == b && call->callee == a))) {
        return call;
    }
    return std::nullopt;
}

void CallBook::ring(std::int64_t caller, std::int64_t callee) {
    calls_.push_back(Call{caller, callee, false});
}

// Only the caller-to-callee direction matches, so agree(b, a) leaves a call rung by a unanswered.
void CallBook::agree(std::int64_t caller, std::int64_t callee) {
    for (auto& call : calls_) {
        if (call.caller == caller && call.callee == callee) {
            call.agreed = true;
        }
    }
}

void CallBook::end(std::int64_t a, std::int64_t b) {
    std::erase_if(calls_, [a, b](const Call& call) {
        return (call.caller == a && call.callee == b) || (call.caller == b && call.callee == a);
    });
}

std::optional<std::int64_t> CallBook::leave(std::int64_t user) {
    const auto call = callOf(user);
    if (!call) {
        return std::nullopt;
    }
    end(call->caller, call->callee);
    return call->caller == user ? call->callee : call->caller;
}

void CallBook::addMissed(std::int64_t callee, MissedCall call) {
    auto& calls = missed_[callee];
    // Erasing the caller's earlier entry before appending moves it to the back. The front is
    // therefore always the oldest: a 17th distinct caller pushes the first one out.
    std::erase_if(calls, [&call](const MissedCall& kept) { return kept.caller == call.caller; });
    calls.push_back(std::move(call));
    if (calls.size() > kMaxMissedCalls) {
        calls.erase(calls.begin());
    }
}

std::vector<CallBook::MissedCall> CallBook::takeMissed(std::int64_t callee) {
    const auto found = missed_.find(callee);
    if (found == missed_.end()) {
        return {};
    }
    // Erasing the key after moving out leaves no empty list behind in the map.
    auto calls = std::move(found->second);
    missed_.erase(found);
    return calls;
}

}  // namespace intercom::server
