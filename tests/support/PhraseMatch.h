#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace intercom::test {

// How much of a spoken phrase a heard signal holds, and in what order. A player that keeps its
// delay drops whole blocks now and then, wherever they fall, so the phrase is judged piece by
// piece (200 ms each): every piece loud enough to tell apart is looked for by its loudness,
// just after where the piece before it was found, or earlier by what was dropped in between.
// Voice that is silent, another phrase or the phrase's pieces out of order leaves most pieces
// unfound.
struct PhraseMatch {
    // The pieces of the phrase loud enough to judge, and how many of them were found in order.
    std::size_t pieces = 0;
    std::size_t found = 0;
    // How many samples the heard signal runs behind the phrase at its first found piece.
    std::ptrdiff_t lag = 0;
    // Between found pieces: samples of the phrase that were not heard (dropped blocks), and
    // heard samples that the phrase does not have.
    std::size_t droppedSamples = 0;
    std::size_t addedSamples = 0;
    // The phrase's samples from its first judged piece to its end.
    std::size_t spanSamples = 0;

    // Whether the phrase was heard: at least 80% of its pieces found, and at most a quarter
    // of it dropped.
    bool heard() const;
    // One line for a test's output: pieces found, lag, what was dropped and added.
    std::string describe() const;
};

// Looks for `reference`, the phrase spoken, in `heard`, anywhere in it.
PhraseMatch findPhrase(std::span<const std::int16_t> reference,
                       std::span<const std::int16_t> heard);

}  // namespace intercom::test
