#include "support/PhraseMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "support/PcmAnalysis.h"

namespace intercom::test {

namespace {

// Lengths in envelope steps of 10 ms.
constexpr std::ptrdiff_t kPieceSteps = 20;
// The first second of the phrase places it in the heard signal before its pieces are judged.
constexpr std::ptrdiff_t kAnchorSteps = 100;
// Or a second from half a second on, or from a second on.
constexpr std::size_t kAnchors = 3;
// Looking for a piece from where the one before it puts it: this much earlier, as a player
// drops up to 300 ms at once, and one more piece's length for each piece not found since
// (dropped whole); and a little later, for a step's rounding and the codec's smearing.
constexpr std::ptrdiff_t kEarlierSteps = 30;
constexpr std::ptrdiff_t kLaterSteps = 3;
// A piece is found where its loudness follows the phrase's this closely; more closely where
// it would mean that blocks were dropped or added before it, as looking further afield finds
// more by chance.
constexpr double kPieceCorrelation = 0.8;
constexpr double kShiftedPieceCorrelation = 0.9;
// The codec smears loudness over a step or two: a piece found this close to where the one
// before it puts it is in place. A dropped block moves the rest by 4 steps.
constexpr std::ptrdiff_t kInPlaceSteps = 2;
// A piece is judged when its loudness varies by at least this share of the phrase's loudest
// step: the pauses and the even tails of a phrase have no shape of their own to find.
constexpr double kJudgedSpread = 0.1;
// The phrase is heard when this share of its pieces is found, with at most this share of it
// dropped on the way.
constexpr double kHeardShare = 0.8;
constexpr double kDroppedShare = 0.25;

using Envelope = std::vector<double>;

Envelope envelopeOf(std::span<const std::int16_t> pcm) {
    Envelope envelope;
    for (std::size_t start = 0; start + kEnvelopeStep <= pcm.size(); start += kEnvelopeStep) {
        double energy = 0;
        for (std::size_t i = start; i < start + kEnvelopeStep; ++i) {
            energy += static_cast<double>(pcm[i]) * pcm[i];
        }
        envelope.push_back(std::sqrt(energy / kEnvelopeStep));
    }
    return envelope;
}

// Pearson correlation of reference[from, from + count) with the signal `lag` steps later;
// where the signal has no steps it counts as silence. 0 when either side is flat.
double correlationAt(const Envelope& reference, std::ptrdiff_t from, std::ptrdiff_t count,
                     const Envelope& signal, std::ptrdiff_t lag) {
    double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
    for (std::ptrdiff_t i = from; i < from + count; ++i) {
        const auto j = i + lag;
        const double x = reference[static_cast<std::size_t>(i)];
        const double y = (j >= 0 && j < static_cast<std::ptrdiff_t>(signal.size()))
                             ? signal[static_cast<std::size_t>(j)]
                             : 0.0;
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumYY += y * y;
        sumXY += x * y;
    }
    const auto n = static_cast<double>(count);
    const double varX = sumXX - sumX * sumX / n;
    const double varY = sumYY - sumY * sumY / n;
    if (varX <= 1e-9 || varY <= 1e-9) {
        return 0;
    }
    return (sumXY - sumX * sumY / n) / std::sqrt(varX * varY);
}

struct Best {
    double correlation = 0;
    std::ptrdiff_t lag = 0;
};

// The best lag in [low, high] for reference[from, from + count); ties go to the first.
Best bestLag(const Envelope& reference, std::ptrdiff_t from, std::ptrdiff_t count,
             const Envelope& signal, std::ptrdiff_t low, std::ptrdiff_t high) {
    Best best{-2, low};
    for (std::ptrdiff_t lag = low; lag <= high; ++lag) {
        const double correlation = correlationAt(reference, from, count, signal, lag);
        if (correlation > best.correlation) {
            best = {correlation, lag};
        }
    }
    return best;
}

bool judged(const Envelope& reference, std::ptrdiff_t from, double loudest) {
    const auto begin = reference.begin() + from;
    const auto [low, high] = std::minmax_element(begin, begin + kPieceSteps);
    return *high - *low >= kJudgedSpread * loudest;
}

}  // namespace

bool PhraseMatch::heard() const {
    return pieces > 0 && static_cast<double>(found) >= kHeardShare * static_cast<double>(pieces) &&
           static_cast<double>(droppedSamples) <= kDroppedShare * static_cast<double>(spanSamples);
}

std::string PhraseMatch::describe() const {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%zu of %zu pieces found in order, lag %td samples, %zu samples dropped, %zu "
                  "added",
                  found, pieces, lag, droppedSamples, addedSamples);
    return line;
}

PhraseMatch findPhrase(std::span<const std::int16_t> reference,
                       std::span<const std::int16_t> heard) {
    const Envelope phrase = envelopeOf(reference);
    const Envelope signal = envelopeOf(heard);
    const auto steps = static_cast<std::ptrdiff_t>(phrase.size());
    const double loudest = phrase.empty() ? 0 : *std::max_element(phrase.begin(), phrase.end());
    if (loudest <= 0 || steps < kPieceSteps) {
        return {};
    }
    // The first piece with a shape to find.
    std::ptrdiff_t first = 0;
    while (first + kPieceSteps <= steps && !judged(phrase, first, loudest)) {
        first += kPieceSteps;
    }
    if (first + kPieceSteps > steps) {
        return {};
    }
    // A piece found away from where the one before it put it moves the place only when the
    // next judged piece is found in place after it: a chance likeness does not last two pieces.
    const auto confirmed = [&](std::ptrdiff_t from, std::ptrdiff_t lag) {
        for (auto next = from + kPieceSteps; next + kPieceSteps <= steps; next += kPieceSteps) {
            if (judged(phrase, next, loudest)) {
                return bestLag(phrase, next, kPieceSteps, signal, lag - kInPlaceSteps,
                               lag + kInPlaceSteps)
                           .correlation >= kPieceCorrelation;
            }
        }
        return true;
    };
    // Walks the pieces in order from where `anchor` puts the first.
    const auto walk = [&](std::ptrdiff_t anchor) {
        PhraseMatch match;
        match.spanSamples = static_cast<std::size_t>(steps - first) * kEnvelopeStep;
        std::ptrdiff_t lastLag = anchor;
        bool anyFound = false;
        std::ptrdiff_t missed = 0;
        for (std::ptrdiff_t from = first; from + kPieceSteps <= steps; from += kPieceSteps) {
            if (!judged(phrase, from, loudest)) {
                continue;
            }
            ++match.pieces;
            const auto earlier = kEarlierSteps + missed * kPieceSteps;
            const Best best = bestLag(phrase, from, kPieceSteps, signal, lastLag - earlier,
                                      lastLag + kLaterSteps);
            const bool inPlace = std::abs(best.lag - lastLag) <= kInPlaceSteps;
            if (best.correlation < (inPlace ? kPieceCorrelation : kShiftedPieceCorrelation) ||
                (!inPlace && !confirmed(from, best.lag))) {
                ++missed;
                continue;
            }
            ++match.found;
            missed = 0;
            if (!anyFound) {
                match.lag = best.lag * static_cast<std::ptrdiff_t>(kEnvelopeStep);
                anyFound = true;
                lastLag = best.lag;
                continue;
            }
            // Where a piece in place was found is the codec's smear, not a new place.
            if (inPlace) {
                continue;
            }
            if (best.lag < lastLag) {
                match.droppedSamples +=
                    static_cast<std::size_t>(lastLag - best.lag) * kEnvelopeStep;
            } else {
                match.addedSamples += static_cast<std::size_t>(best.lag - lastLag) * kEnvelopeStep;
            }
            lastLag = best.lag;
        }
        return match;
    };
    // Where the phrase lies in the signal: where its first second fits best, or its second
    // half-second on, or its third, as a player may have dropped blocks early in it (a capture
    // that starts with a lump); a second of speech is too long to fit by chance. Only where
    // the signal holds all of that second: past its end the signal's silence would match a
    // second that falls quiet. The walk that finds the most pieces wins.
    const auto signalSteps = static_cast<std::ptrdiff_t>(signal.size());
    std::vector<std::ptrdiff_t> anchors;
    for (std::size_t k = 0; k < kAnchors; ++k) {
        const auto from = first + static_cast<std::ptrdiff_t>(k) * kAnchorSteps / 2;
        const auto count = std::min(kAnchorSteps, steps - from);
        if (k > 0 && count < kAnchorSteps) {
            break;
        }
        anchors.push_back(
            bestLag(phrase, from, count, signal, -from, signalSteps - from - count).lag);
    }
    PhraseMatch match = walk(anchors.front());
    for (const auto anchor : anchors) {
        const PhraseMatch tried = walk(anchor);
        if (tried.found > match.found ||
            (tried.found == match.found && tried.droppedSamples < match.droppedSamples)) {
            match = tried;
        }
    }
    return match;
}

}  // namespace intercom::test
