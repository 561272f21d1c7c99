#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>

namespace intercom {

// Decides which waiting block, if any, the player drops at a refill so that voice that has
// fallen behind comes back to the design's depth without being heard cut. It sees only block
// energies (mean square of the samples), so it is the same for decoded voice and sidetone.
//
// A block stands when the list has never run empty over the last refills (`kSettleRefills`):
// one block fewer would still have left something for every buffer, so taking one out opens no
// gap. Voice that comes unevenly leaves blocks waiting for a moment only, and those stay. A
// standing backlog is taken out one block per refill, and only where the voice is quiet (far
// below the loudest voice of late: the pauses between words and phrases), so nothing is heard
// missing. Speech itself goes only when a backlog has stood for its patience without a pause
// among the blocks waiting: long for one or two blocks (a sender's clock a little fast, a
// block that came late), longer than the stretches of speech without a pause; short for a
// burst, whose delay would otherwise hold for seconds.
class BacklogTrimmer {
  public:
    // 240 ms: uneven voice (two or three at once, then none) leaves blocks waiting for less.
    static constexpr std::size_t kSettleRefills = 6;
    // 1.6 s: longer than any stretch without a quiet block in measured speech (1.4 s).
    static constexpr std::size_t kSmallBacklogPatience = 40;
    // 0.4 s more for a backlog of 120 ms or more: speech brings a quiet block within that in
    // most cases, and the rest then goes a block a refill, all within about a second.
    static constexpr std::size_t kLargeBacklogPatience = 10;
    static constexpr std::size_t kLargeBacklogBlocks = 3;
    // A block 20 dB or more below the loudest voice of late is a pause.
    static constexpr double kQuietRatio = 0.01;
    // The loudest voice of late fades by 0.1 dB per block, 2.5 dB a second.
    static constexpr double kLevelFade = 0.977;

    struct Drop {
        std::size_t index;  // among the waiting blocks, oldest first
        bool quiet;
    };

    // At each refill: the energy of the block that the refill took (none when it played
    // silence), and those of the blocks still waiting, oldest first. The block to drop, if
    // any; the caller drops it.
    std::optional<Drop> afterRefill(std::optional<double> played, std::span<const double> waiting);
    // Blocks that went from the list otherwise (the hard bound on what waits).
    void droppedElsewhere(std::size_t blocks);

  private:
    std::size_t standing() const;
    void takeOut(std::size_t blocks);

    // How many blocks waited after each of the last refills, newest last, less those dropped
    // since.
    std::deque<std::size_t> waitedAfter_;
    // Refills in a row at which a block stood, since it began to or since a pause took one.
    std::size_t stoodFor_ = 0;
    // The most blocks that stood since blocks began to.
    std::size_t mostStood_ = 0;
    double level_ = 0.0;
};

}  // namespace intercom
