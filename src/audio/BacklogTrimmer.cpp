#include "audio/BacklogTrimmer.h"

#include <algorithm>

namespace intercom {

std::optional<BacklogTrimmer::Drop> BacklogTrimmer::afterRefill(std::optional<double> played,
                                                                std::span<const double> waiting) {
    level_ *= kLevelFade;
    if (played) {
        level_ = std::max(level_, *played);
    }
    waitedAfter_.push_back(waiting.size());
    if (waitedAfter_.size() > kSettleRefills) {
        waitedAfter_.pop_front();
    }
    const std::size_t stood = standing();
    if (stood == 0) {
        stoodFor_ = 0;
        mostStood_ = 0;
        return std::nullopt;
    }
    ++stoodFor_;
    mostStood_ = std::max(mostStood_, stood);
    // Blocks about to play count towards the level too: a talk's first loud words are not
    // a pause of the quiet before them.
    const double level = std::max(level_, *std::max_element(waiting.begin(), waiting.end()));
    const auto quietest = std::min_element(waiting.begin(), waiting.end());
    const bool quiet = *quietest <= level * kQuietRatio;
    // A burst keeps its short patience until all of it has gone, not only its first block.
    const std::size_t patience =
        mostStood_ >= kLargeBacklogBlocks ? kLargeBacklogPatience : kSmallBacklogPatience;
    if (!quiet && stoodFor_ < patience) {
        return std::nullopt;
    }
    takeOut(1);
    if (quiet) {
        // A pause found starts the wait for the next one afresh: a backlog that pauses take
        // out keeps waiting for pauses.
        stoodFor_ = 0;
        return Drop{static_cast<std::size_t>(quietest - waiting.begin()), true};
    }
    // The oldest, right behind the block just played: the next refill plays the one after it,
    // so a block is heard between any two cuts of speech.
    return Drop{0, false};
}

void BacklogTrimmer::droppedElsewhere(std::size_t blocks) {
    takeOut(blocks);
}

std::size_t BacklogTrimmer::standing() const {
    if (waitedAfter_.size() < kSettleRefills) {
        return 0;
    }
    return *std::min_element(waitedAfter_.begin(), waitedAfter_.end());
}

void BacklogTrimmer::takeOut(std::size_t blocks) {
    for (auto& waited : waitedAfter_) {
        waited -= std::min(waited, blocks);
    }
}

}  // namespace intercom
