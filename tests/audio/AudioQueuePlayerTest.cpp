#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "AudioTestSupport.h"
#include "audio/AudioQueuePlayer.h"
#include "platform/audio/SdlAudio.h"
#include "platform/audio/VoiceFormat.h"

using namespace std::chrono_literals;
using intercom::AudioQueuePlayer;
using intercom::AudioTool;
using intercom::Bytes;
using namespace intercom::test;

namespace {

constexpr std::size_t kBlock = intercom::VoiceFormat::kBlockBytes;

std::size_t waiting(const AudioQueuePlayer& player) {
    return player.waitingBlocks().size();
}

void append(AudioQueuePlayer& player, Bytes block) {
    player.append(std::move(block));
}

// The disk driver writes through a stdio buffer; once the file has grown by this much
// after a block left the list, the block and many buffers after it have been played.
bool playedOnFor(const DiskAudio& disk, std::uintmax_t bytes) {
    const auto start = fileSize(disk.speaker());
    return waitUntil([&] { return fileSize(disk.speaker()) >= start + bytes; });
}

// Speech as the test sends it: words of loud blocks with pauses of quiet blocks between, each
// block told apart from every other by its samples, so that the speaker's file shows which
// were heard and where.
struct Speech {
    std::vector<Bytes> blocks;
    std::vector<bool> quiet;

    // Words of 5 to 20 blocks (0.2 to 0.8 s) and pauses of 1 to 6 blocks, `count` in all, or
    // one word without a pause.
    static Speech make(int count, bool pauses, int firstSeed) {
        static const std::vector<int> words{5, 9, 14, 7, 20, 11};
        static const std::vector<int> gaps{2, 3, 1, 4, 2, 6};
        Speech speech;
        int seed = firstSeed;
        for (std::size_t turn = 0; static_cast<int>(speech.blocks.size()) < count; ++turn) {
            for (int i = 0; i < words[turn % words.size()] || !pauses; ++i) {
                if (static_cast<int>(speech.blocks.size()) >= count) {
                    return speech;
                }
                speech.blocks.push_back(block(++seed, 3000));
                speech.quiet.push_back(false);
            }
            for (int i = 0; i < gaps[turn % gaps.size()]; ++i) {
                speech.blocks.push_back(block(++seed, 9));
                speech.quiet.push_back(true);
            }
        }
        speech.blocks.resize(static_cast<std::size_t>(count));
        speech.quiet.resize(static_cast<std::size_t>(count));
        return speech;
    }

    // A word's block: loud samples. A pause's: samples of a few steps, about 50 dB below.
    // Never zero, and random, so that no block is found where it was not played.
    static Bytes block(int seed, int loudest) {
        std::mt19937 random(static_cast<unsigned>(seed));
        std::uniform_int_distribution<int> size(1, loudest);
        Bytes pcm(kBlock);
        for (std::size_t i = 0; i < kBlock; i += 2) {
            const int magnitude = size(random);
            const auto sample =
                static_cast<std::int16_t>(random() % 2 == 0 ? magnitude : -magnitude);
            std::memcpy(pcm.data() + i, &sample, 2);
        }
        return pcm;
    }
};

// The player's output queue on the speaker's clock: each time a buffer comes back, the
// player refills it and then the blocks due after that refill arrive, so voice comes at
// exactly the speaker's pace however the machine schedules the test.
class PacedOutput {
  public:
    PacedOutput(std::vector<int> arrivals, std::vector<Bytes> blocks)
        : arrivals_(std::move(arrivals)), blocks_(std::move(blocks)) {}

    // A player on a queue of this clock; null when no output device opens.
    std::unique_ptr<AudioQueuePlayer> openPlayer() {
        auto queue = intercom::AudioQueue::newOutput(&PacedOutput::callback, this);
        if (!queue) {
            return nullptr;
        }
        auto player = std::make_unique<AudioQueuePlayer>(std::move(queue));
        player_ = player.get();
        return player;
    }
    int refills() {
        std::lock_guard lock(mutex_);
        return refills_;
    }
    // For each block sent, in order, the refill it arrived after.
    std::vector<int> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    static void callback(void* userData, intercom::AudioQueue* /*queue*/,
                         intercom::AudioQueueBuffer* buffer) {
        auto* self = static_cast<PacedOutput*>(userData);
        self->player_->handleOutputBuffer(buffer);
        std::lock_guard lock(self->mutex_);
        const int refill = self->refills_++;
        const int due =
            refill < static_cast<int>(self->arrivals_.size()) ? self->arrivals_[refill] : 0;
        for (int i = 0; i < due && self->sent_.size() < self->blocks_.size(); ++i) {
            self->player_->append(self->blocks_[self->sent_.size()]);
            self->sent_.push_back(refill);
        }
    }

    const std::vector<int> arrivals_;
    const std::vector<Bytes> blocks_;
    AudioQueuePlayer* player_ = nullptr;
    std::mutex mutex_;
    int refills_ = 0;
    std::vector<int> sent_;
};

Bytes encodedSpeech(std::size_t pcmBytes) {
    return AudioTool::shared().encode(patternBlock(pcmBytes, 5));
}

}  // namespace

TEST(AudioQueuePlayer, PlaysBlocksInOrderWithSilenceBetweenAndAfter) {
    const DiskAudio disk;
    auto player = std::make_unique<AudioQueuePlayer>();
    ASSERT_TRUE(player->isOpen());
    ASSERT_EQ(player->bufferCount(), 3U);
    ASSERT_TRUE(player->start());

    // Shorter than one frame: queues nothing, and above all keeps every buffer circulating,
    // or the blocks below would never be heard.
    player->play(Bytes(20, 0x3C));
    EXPECT_EQ(waiting(*player), 0U);

    const Bytes first = patternBlock(kBlock, 1);
    const Bytes second = patternBlock(kBlock / 2, 2);
    const Bytes third = patternBlock(kBlock, 3);
    append(*player, first);
    ASSERT_TRUE(waitUntil([&] { return waiting(*player) == 0; }));
    ASSERT_TRUE(playedOnFor(disk, 8192));
    append(*player, second);
    append(*player, third);
    ASSERT_TRUE(waitUntil([&] { return waiting(*player) == 0; }));
    ASSERT_TRUE(playedOnFor(disk, 8192));
    player->stop();
    player.reset();

    const Bytes out = readFile(disk.speaker());
    const auto a = find(out, first);
    ASSERT_TRUE(a.has_value());
    const auto b = find(out, second, *a + first.size());
    ASSERT_TRUE(b.has_value());
    const auto c = find(out, third, *b + second.size());
    ASSERT_TRUE(c.has_value());

    EXPECT_TRUE(isSilent(out, 0, *a)) << "only silence comes before the first block";
    const auto between = *b - (*a + first.size());
    EXPECT_GE(between, kBlock);
    EXPECT_EQ(between % kBlock, 0U) << "the wait is filled with whole buffers of silence";
    EXPECT_TRUE(isSilent(out, *a + first.size(), *b));
    EXPECT_EQ(*c, *b + second.size()) << "a short block plays for its own length, no gap";
    EXPECT_GE(out.size(), *c + third.size() + kBlock);
    EXPECT_TRUE(isSilent(out, *c + third.size(), out.size()));
}

// Voice on the speaker's own clock, as a listener meets it: a minute unevenly at its pace, a
// sender whose clock runs fast, bursts, and a burst in a stretch without a pause. What stands
// goes only in pauses, a block at a time; speech goes only past the 300 ms bound, or when no
// pause comes in time, and never two blocks running; and the voice comes back to the depth.
TEST(AudioQueuePlayer, AStandingBacklogGoesInPausesAndSpeechOnlyWhenNoneComes) {
    const DiskAudio disk;
    // The speaker plays as fast as it can; the voice keeps its pace all the same.
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);

    struct Talk {
        const char* what;
        std::size_t first;  // its first block
        std::size_t end;    // past its last block
        int burstAt;        // the refill its burst came after, or -1
        int burst;
    };
    std::vector<int> arrivals(10, 0);
    std::vector<Bytes> blocks;
    std::vector<bool> quiet;
    std::vector<Talk> talks;
    const auto talk = [&](const char* what, const std::vector<int>& pace, bool pauses, int burstAt,
                          int burst) {
        int count = 0;
        for (const int due : pace) {
            count += due;
        }
        const auto speech = Speech::make(count, pauses, static_cast<int>(blocks.size()) * 3);
        talks.push_back({what, blocks.size(), blocks.size() + speech.blocks.size(),
                         burstAt < 0 ? -1 : static_cast<int>(arrivals.size()) + burstAt, burst});
        blocks.insert(blocks.end(), speech.blocks.begin(), speech.blocks.end());
        quiet.insert(quiet.end(), speech.quiet.begin(), speech.quiet.end());
        arrivals.insert(arrivals.end(), pace.begin(), pace.end());
        arrivals.resize(arrivals.size() + 20, 0);
    };
    // A minute at the pace of speech, unevenly: two or three at once, then none.
    const std::vector<int> uneven{2, 0, 1, 3, 0, 0, 1, 1};
    std::vector<int> minute;
    while (minute.size() < 1500) {
        minute.insert(minute.end(), uneven.begin(), uneven.end());
    }
    talk("a minute at its pace", minute, true, -1, 0);
    // A sender's clock 4% fast: a block more every second.
    std::vector<int> fast(500, 1);
    for (std::size_t i = 12; i < fast.size(); i += 25) {
        fast[i] = 2;
    }
    talk("a fast sender", fast, true, -1, 0);
    // Bursts on top of speech at its pace.
    const auto burstOf = [](int burst) {
        std::vector<int> pace(120, 1);
        pace[20] += burst;
        return pace;
    };
    talk("a burst of 5", burstOf(5), true, 20, 5);
    talk("a burst of 20", burstOf(20), true, 20, 20);
    talk("a burst of 3 without a pause", burstOf(3), false, 20, 3);
    const auto refills = static_cast<int>(arrivals.size());

    PacedOutput output(arrivals, blocks);
    auto player = output.openPlayer();
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(waitUntil([&] { return output.refills() >= refills; }, 120s));
    const auto dropped = player->dropped();
    player.reset();
    ASSERT_TRUE(intercom::sdlaudio::waitForCloses(10s));

    // Where each block was heard, in buffers of the speaker's file. The device plays silence,
    // period by period, from its open until the player starts, so buffers begin where the
    // first block does.
    const Bytes out = readFile(disk.speaker());
    const auto sent = output.sent();
    ASSERT_EQ(sent.size(), blocks.size());
    const auto first = find(out, blocks.front());
    ASSERT_TRUE(first.has_value());
    const std::size_t phase = *first % kBlock;
    std::vector<std::optional<long>> heardAt;
    std::size_t from = 0;
    for (const auto& block : blocks) {
        const auto at = find(out, block, from);
        heardAt.emplace_back();
        if (at) {
            ASSERT_EQ((*at - phase) % kBlock, 0U) << "a buffer of less than a block played";
            heardAt.back() = static_cast<long>((*at - phase) / kBlock);
            from = *at + kBlock;
        }
    }
    ASSERT_TRUE(heardAt[0].has_value());
    // The first block into an idle player is heard after the design's depth.
    const long depth = *heardAt[0] - sent[0];
    const auto delay = [&](std::size_t id) { return *heardAt[id] - sent[id]; };

    for (const auto& t : talks) {
        SCOPED_TRACE(t.what);
        std::vector<std::size_t> lost;
        std::vector<std::size_t> lostQuiet;
        std::vector<std::size_t> lostSpeech;
        std::optional<long> lastHeard;
        for (std::size_t id = t.first; id < t.end; ++id) {
            if (!heardAt[id]) {
                lost.push_back(id);
                (quiet[id] ? lostQuiet : lostSpeech).push_back(id);
                continue;
            }
            EXPECT_GE(delay(id), depth) << "block " << id << " played early";
            if (lastHeard) {
                EXPECT_EQ(*heardAt[id], *lastHeard + 1)
                    << "silence before block " << id << ": dropped below the depth";
            }
            lastHeard = heardAt[id];
        }
        // The 300 ms bound drops at once all it must; the trimmer never two blocks running.
        const std::size_t overBound = t.burst > 7 ? static_cast<std::size_t>(t.burst - 6) : 0;
        for (std::size_t k = overBound + 1; k < lost.size(); ++k) {
            EXPECT_FALSE(lost[k] == lost[k - 1] + 1 && !quiet[lost[k]] && !quiet[lost[k - 1]])
                << "two blocks of speech cut running: " << lost[k];
        }
        const std::string what = t.what;
        if (t.burstAt < 0) {
            EXPECT_TRUE(lostSpeech.empty()) << "first speech lost: block " << lostSpeech.front();
        }
        if (what == "a minute at its pace") {
            EXPECT_TRUE(lostQuiet.empty()) << "uneven voice stood nowhere";
            for (std::size_t id = t.first; id < t.end; ++id) {
                if (heardAt[id]) {
                    EXPECT_LE(delay(id), depth + 3) << "block " << id;
                }
            }
        }
        if (what == "a fast sender") {
            // 19 blocks came beyond the pace; the last one or two may still wait for a pause.
            EXPECT_GE(lostQuiet.size(), 17U);
            EXPECT_LE(lostQuiet.size(), 19U);
            for (std::size_t id = t.first; id < t.end; ++id) {
                if (heardAt[id]) {
                    EXPECT_LE(delay(id), depth + 2) << "block " << id << " waited for no pause";
                }
            }
        }
        if (t.burstAt >= 0) {
            EXPECT_EQ(lostQuiet.size() + lostSpeech.size(), static_cast<std::size_t>(t.burst))
                << "what the burst brought is what goes";
            // Voice is heard after the design's depth again two seconds after the burst, or
            // 1.2 s when no pause is waited for.
            const int back = what == "a burst of 3 without a pause" ? 30 : 50;
            for (std::size_t id = t.first; id < t.end; ++id) {
                if (heardAt[id] && sent[id] >= t.burstAt + back) {
                    EXPECT_EQ(delay(id), depth) << "block " << id;
                }
            }
        }
        if (what == "a burst of 5") {
            EXPECT_TRUE(lostSpeech.empty()) << "a pause came in time: " << lostSpeech.front();
        }
        if (what == "a burst of 20") {
            // The 300 ms bound keeps 7 of the 21 at once: the oldest 14 go as they come.
            ASSERT_GE(lost.size(), overBound);
            for (std::size_t k = 0; k < overBound; ++k) {
                EXPECT_EQ(sent[lost[k]], t.burstAt);
            }
        }
        if (what == "a burst of 3 without a pause") {
            EXPECT_EQ(lostSpeech.size(), 3U);
            for (const auto id : lostSpeech) {
                // It waited for a pause that never came, about 0.6 s from when the burst
                // reached the speaker, before speech went.
                ASSERT_TRUE(heardAt[id - 1].has_value());
                EXPECT_GE(*heardAt[id - 1], t.burstAt + depth + 14)
                    << "block " << id << " cut before its patience ran out";
            }
        }
    }
    EXPECT_EQ(dropped.overBound, 14U);
}

TEST(AudioQueuePlayer, PlayDecodesAtMostOneVoiceBlock) {
    const DiskAudio disk;
    AudioQueuePlayer player;
    const Bytes amr = encodedSpeech(1280);  // four frames, 128 bytes
    ASSERT_EQ(amr.size(), 128U);

    player.play(Bytes(amr.begin(), amr.begin() + 64));
    player.play(Bytes(amr.begin(), amr.begin() + 100));
    player.play(Bytes(amr.begin(), amr.begin() + 40));
    player.play(Bytes(amr.begin(), amr.begin() + 31));
    player.play(Bytes());

    const auto waiting = player.waitingBlocks();
    ASSERT_EQ(waiting.size(), 3U);
    EXPECT_EQ(waiting[0].size(), kBlock);
    EXPECT_EQ(waiting[1].size(), kBlock) << "bytes past 64 are dropped";
    EXPECT_EQ(waiting[2].size(), kBlock / 2);
}

TEST(AudioQueuePlayer, DecodedVoiceReachesTheSpeaker) {
    const DiskAudio disk;
    auto player = std::make_unique<AudioQueuePlayer>();
    ASSERT_TRUE(player->start());
    const Bytes amr = AudioTool::shared().encode(patternBlock(kBlock * 5, 9));
    for (std::size_t at = 0; at < amr.size(); at += 64) {
        player->play(
            Bytes(amr.begin() + static_cast<long>(at), amr.begin() + static_cast<long>(at) + 64));
    }
    ASSERT_TRUE(waitUntil([&] { return waiting(*player) == 0; }));
    ASSERT_TRUE(playedOnFor(disk, 8192));
    player->stop();
    player.reset();

    const Bytes out = readFile(disk.speaker());
    const auto loud = std::count_if(out.begin(), out.end(), [](auto b) { return b != 0; });
    EXPECT_GT(loud, static_cast<long>(kBlock)) << "five decoded blocks of sound, not silence";
}

TEST(AudioQueuePlayer, NothingQueuedPlaysSilence) {
    const DiskAudio disk;
    auto player = std::make_unique<AudioQueuePlayer>();
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(playedOnFor(disk, 8192));
    player->stop();
    player.reset();
    const Bytes out = readFile(disk.speaker());
    EXPECT_GE(out.size(), 8192U);
    EXPECT_TRUE(isSilent(out, 0, out.size()));
}

TEST(AudioQueuePlayer, StoppedPlayerStillQueuesButPlaysNothing) {
    const DiskAudio disk;
    AudioQueuePlayer player;
    ASSERT_TRUE(player.start());
    player.stop();
    player.play(encodedSpeech(kBlock));
    append(player, patternBlock(kBlock, 4));
    EXPECT_EQ(waiting(player), 2U);
}

TEST(AudioQueuePlayer, DroppingAPlayerWhoseQueueRunsIsSafe) {
    // The driver renders back to back, so an output callback is almost always running
    // when the player goes away.
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    for (int i = 0; i < 20; ++i) {
        auto player = std::make_unique<AudioQueuePlayer>();
        ASSERT_TRUE(player->start());
        append(*player, patternBlock(kBlock, i + 1));
        ASSERT_TRUE(waitUntil([&] { return waiting(*player) == 0; }));
        player.reset();
    }
}

// Around a reconnect the old player may still decode while the new one starts, and devices
// open, pause and close on several threads at once; ThreadSanitizer watches this run.
TEST(AudioQueuePlayer, PlayersComeAndGoAndDecodeOnSeveralThreadsAtOnce) {
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    const Bytes amr = encodedSpeech(kBlock);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&amr] {
            for (int round = 0; round < 5; ++round) {
                AudioQueuePlayer player;
                player.start();
                for (int i = 0; i < 50; ++i) {
                    player.play(amr);
                }
                player.stop();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    AudioQueuePlayer after;
    after.play(amr);
    const auto waiting = after.waitingBlocks();
    ASSERT_EQ(waiting.size(), 1U);
    EXPECT_EQ(waiting.front().size(), kBlock) << "the decoder still works afterwards";
}
