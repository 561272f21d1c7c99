#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "audio/BacklogTrimmer.h"
#include "platform/audio/VoiceFormat.h"
#include "support/PcmAnalysis.h"
#include "support/SpokenPhrase.h"

using intercom::BacklogTrimmer;
using intercom::VoiceFormat;
using namespace intercom::test;

namespace {

// About a minute of real speech, English and Mandarin, over a quiet room's hiss.
Pcm speech() {
    static const std::vector<std::pair<std::string, std::string>> phrases{
        {"Good morning everyone, this is the north gate. The delivery truck has arrived and is "
         "waiting at the barrier. Can someone from the warehouse come and sign for it? I will "
         "keep the gate closed until then. Also, the camera on the east fence is down again, "
         "so please send a technician when you can. Thank you, over.",
         "en"},
        {"各位注意，北门这里有一辆送货车已经到了，正在栏杆外面等候。请仓库派人过来签收一下。在那"
         "之前我会一直关着大门。另外，东边围墙上的摄像头又坏了，请尽快派技术员过来。谢谢，完毕。",
         "cmn"},
        {"Copy that, north gate. I am on my way now, give me about five minutes. Tell the "
         "driver to stay in the cab and keep the engine running, because we may need him to "
         "move to the second dock.",
         "en"},
    };
    Pcm all;
    for (const auto& [text, voice] : phrases) {
        std::string error;
        const Pcm spoken = speakPhrase(text, voice, &error);
        EXPECT_FALSE(spoken.empty()) << error;
        all.insert(all.end(), spoken.begin(), spoken.end());
    }
    return withNoiseFloor(all, 32);
}

std::vector<double> blockEnergies(const Pcm& pcm) {
    std::vector<double> energies;
    for (std::size_t at = 0; at + VoiceFormat::kBlockSamples <= pcm.size();
         at += VoiceFormat::kBlockSamples) {
        double sum = 0;
        for (std::size_t i = at; i < at + VoiceFormat::kBlockSamples; ++i) {
            sum += static_cast<double>(pcm[i]) * pcm[i];
        }
        energies.push_back(sum / VoiceFormat::kBlockSamples);
    }
    return energies;
}

// What a listener meets: the blocks arrive `arrivals[r]` after refill r, the player takes one
// at each refill and asks the trimmer.
struct Heard {
    std::vector<std::optional<int>> droppedAt;  // the refill each block went at, if it did
    std::vector<std::size_t> waitingAfter;      // blocks waiting after each refill
    int gaps = 0;  // refills that played silence while the talk still had blocks to come
};

Heard listen(const std::vector<double>& energies, const std::vector<int>& arrivals) {
    BacklogTrimmer trimmer;
    Heard heard;
    heard.droppedAt.resize(energies.size());
    std::deque<std::size_t> waiting;
    std::size_t sent = 0;
    std::vector<double> waitingEnergies;
    for (std::size_t refill = 0; refill < arrivals.size() || !waiting.empty(); ++refill) {
        std::optional<double> played;
        if (!waiting.empty()) {
            played = energies[waiting.front()];
            waiting.pop_front();
        } else if (sent > 0 && sent < energies.size()) {
            ++heard.gaps;
        }
        waitingEnergies.clear();
        for (const auto id : waiting) {
            waitingEnergies.push_back(energies[id]);
        }
        if (const auto drop = trimmer.afterRefill(played, waitingEnergies)) {
            heard.droppedAt[waiting[drop->index]] = static_cast<int>(refill);
            waiting.erase(waiting.begin() + static_cast<long>(drop->index));
        }
        heard.waitingAfter.push_back(waiting.size());
        const int due = refill < arrivals.size() ? arrivals[refill] : 0;
        for (int i = 0; i < due && sent < energies.size(); ++i) {
            waiting.push_back(sent++);
        }
    }
    return heard;
}

}  // namespace

// Real speech from a sender whose clock runs 4% fast, and bursts of 3 and 7 blocks (the most
// that the 300 ms bound leaves) at every 3 s of it: what the trimmer drops is pauses, by a
// measure of its own (a block 15 dB or more below the speech's loud blocks), all of them for
// the fast sender and most for the bursts, whose patience runs out now and then; each burst is
// gone within 3 s, and voice never plays a buffer of silence it had blocks for.
TEST(BacklogTrimmer, TakesWhatStandsOutOfRealSpeechInItsPauses) {
    const auto energies = blockEnergies(speech());
    ASSERT_GT(energies.size(), 1000U) << "a minute of speech";
    auto sorted = energies;
    std::sort(sorted.begin(), sorted.end());
    const double loud = sorted[sorted.size() * 9 / 10];
    // Well below the body of a word: the rule's own measure is 20 dB below the loudest voice
    // of late, which lies above these loud blocks.
    const auto isPause = [&](std::size_t id) { return energies[id] <= loud / std::pow(10, 1.5); };

    std::vector<int> fast(energies.size(), 1);
    for (std::size_t r = 12; r < fast.size(); r += 25) {
        fast[r] = 2;
    }
    const auto drifting = listen(energies, fast);
    std::size_t pauses = 0;
    for (std::size_t id = 0; id < energies.size(); ++id) {
        if (drifting.droppedAt[id]) {
            EXPECT_TRUE(isPause(id))
                << "speech dropped: block " << id << " at refill " << *drifting.droppedAt[id]
                << ", " << 10 * std::log10(energies[id] / loud) << " dB";
            ++pauses;
        }
    }
    EXPECT_EQ(drifting.gaps, 0);
    std::cout << "fast sender: " << pauses << " pauses shortened of " << energies.size() / 25
              << " blocks beyond the pace; most waiting "
              << *std::max_element(drifting.waitingAfter.begin(), drifting.waitingAfter.end())
              << '\n';

    for (const int size : {3, 7}) {
        std::size_t quietDrops = 0;
        std::size_t speechDrops = 0;
        std::vector<int> caughtUp;
        for (std::size_t at = 75; at + 100 < energies.size(); at += 75) {
            std::vector<int> pace(energies.size(), 1);
            pace[at] += size;
            const auto heard = listen(energies, pace);
            EXPECT_EQ(heard.gaps, 0);
            int dropped = 0;
            for (std::size_t id = 0; id < energies.size(); ++id) {
                if (heard.droppedAt[id]) {
                    ++dropped;
                    ++(isPause(id) ? quietDrops : speechDrops);
                }
            }
            EXPECT_EQ(dropped, size) << "burst at " << at;
            const auto back = std::find(heard.waitingAfter.begin() + static_cast<long>(at) + 1,
                                        heard.waitingAfter.end(), 0U);
            caughtUp.push_back(static_cast<int>(back - heard.waitingAfter.begin()) -
                               static_cast<int>(at));
        }
        std::sort(caughtUp.begin(), caughtUp.end());
        EXPECT_GE(quietDrops, 3 * speechDrops) << "bursts of " << size;
        EXPECT_LE(caughtUp.back(), 75) << "bursts of " << size;
        std::cout << "bursts of " << size << ": " << quietDrops << " pauses and " << speechDrops
                  << " blocks of speech dropped; back at the depth after "
                  << caughtUp[caughtUp.size() / 2] << " refills (median), " << caughtUp.back()
                  << " at most\n";
    }
}
