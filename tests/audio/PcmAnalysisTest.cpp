#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "audio/AudioTool.h"
#include "platform/audio/VoiceFormat.h"
#include "support/PcmAnalysis.h"
#include "support/PhraseMatch.h"
#include "support/SpokenPhrase.h"
#include "support/TempDir.h"

using intercom::AudioTool;
using intercom::Bytes;
using intercom::VoiceFormat;
using namespace intercom::test;
using namespace std::chrono_literals;

namespace {

// The phrase through the codec, block by block as the recorder and the player pass it.
Pcm throughCodec(const Pcm& phrase) {
    const Bytes pcm = pcmBytes(phrase);
    Bytes decoded;
    constexpr std::size_t kBlock = VoiceFormat::kBlockBytes;
    for (std::size_t at = 0; at + kBlock <= pcm.size(); at += kBlock) {
        const Bytes amr =
            AudioTool::shared().encode(std::span<const std::uint8_t>(pcm).subspan(at, kBlock));
        const Bytes block = AudioTool::shared().decode(amr);
        decoded.insert(decoded.end(), block.begin(), block.end());
    }
    return pcmFromBytes(decoded);
}

// Blocks taken out of `pcm` as a player drops them to keep its delay: `count` whole blocks
// from block `at` on.
Pcm withoutBlocks(Pcm pcm, std::size_t at, std::size_t count) {
    const auto from = pcm.begin() + static_cast<long>(at * VoiceFormat::kBlockSamples);
    pcm.erase(from, from + static_cast<long>(count * VoiceFormat::kBlockSamples));
    return pcm;
}

// The phrase is found piece by piece after the codec and a delay, and still when the player
// dropped blocks on the way, one here and three at once there, which are told as dropped.
TEST(PhraseMatch, FindsThePhraseThroughTheCodecAndThePlayersDrops) {
    std::string error;
    // Quotes and a leading dash reach espeak-ng as text: no shell stands in between.
    const Pcm phrase = speakPhrase(
        "-Don't 'panic', channel two is on air. The quick brown fox jumps over the "
        "lazy dog.",
        "en", &error);
    ASSERT_GT(phrase.size(), VoiceFormat::samplesFor(3s)) << error;

    // 300 ms of silence ahead, as a listener's speaker file starts before the voice arrives.
    Pcm heard(2400, 0);
    const Pcm decoded = throughCodec(phrase);
    heard.insert(heard.end(), decoded.begin(), decoded.end());
    const auto whole = findPhrase(phrase, heard);
    std::cout << "codec and delay: " << whole.describe() << "\n";
    EXPECT_TRUE(whole.heard());
    EXPECT_GE(whole.pieces, 12U);
    EXPECT_GE(whole.lag, 2400 - static_cast<std::ptrdiff_t>(kEnvelopeStep));
    EXPECT_LE(whole.lag, 2400 + 2 * static_cast<std::ptrdiff_t>(kEnvelopeStep));
    EXPECT_EQ(whole.droppedSamples, 0U);

    const Pcm dropped = withoutBlocks(withoutBlocks(heard, 60, 3), 30, 1);
    const auto afterDrops = findPhrase(phrase, dropped);
    std::cout << "one block and three dropped: " << afterDrops.describe() << "\n";
    EXPECT_TRUE(afterDrops.heard());
    EXPECT_NEAR(static_cast<double>(afterDrops.droppedSamples), 4.0 * VoiceFormat::kBlockSamples,
                3.0 * kEnvelopeStep);

    // A capture that starts with a lump: the player drops five blocks within the phrase's first
    // second, where it is placed in the heard signal, and one more later.
    const Pcm lump = withoutBlocks(withoutBlocks(heard, 60, 1), 12, 5);
    const auto afterLump = findPhrase(phrase, lump);
    std::cout << "five blocks dropped early, one later: " << afterLump.describe() << "\n";
    EXPECT_TRUE(afterLump.heard());
}

// What is not the phrase is not taken for it: silence, the hiss of a noise floor, another
// phrase, half of the phrase, and the phrase with its pieces out of order.
TEST(PhraseMatch, TakesNothingElseForThePhrase) {
    std::string error;
    const Pcm phrase = speakPhrase(
        "-Don't 'panic', channel two is on air. The quick brown fox jumps over the lazy dog.", "en",
        &error);
    ASSERT_FALSE(phrase.empty()) << error;
    const Pcm decoded = throughCodec(phrase);
    const auto notHeard = [&](const char* what, const Pcm& heard) {
        const auto match = findPhrase(phrase, heard);
        std::cout << what << ": " << match.describe() << "\n";
        EXPECT_FALSE(match.heard()) << what;
    };
    notHeard("silence", Pcm(decoded.size(), 0));
    notHeard("a noise floor", withNoiseFloor(Pcm(decoded.size(), 0)));
    const Pcm other = speakPhrase(
        "Seven, eight, nine. Stop here, and wait for the signal before you go on.", "en", &error);
    ASSERT_FALSE(other.empty()) << error;
    notHeard("another phrase", throughCodec(other));
    notHeard("the first half",
             Pcm(decoded.begin(), decoded.begin() + static_cast<long>(decoded.size() / 2)));
    // Half-second pieces, each pair swapped.
    Pcm swapped;
    const std::size_t piece = VoiceFormat::samplesFor(500ms);
    for (std::size_t at = 0; at + 2 * piece <= decoded.size(); at += 2 * piece) {
        const auto from = decoded.begin() + static_cast<long>(at);
        swapped.insert(swapped.end(), from + static_cast<long>(piece),
                       from + static_cast<long>(2 * piece));
        swapped.insert(swapped.end(), from, from + static_cast<long>(piece));
    }
    notHeard("pieces out of order", swapped);
    Pcm reversed(decoded.rbegin(), decoded.rend());
    notHeard("backwards", reversed);
}

// A player that runs dry between late blocks puts out digital silence. Taken out, what is
// left is the voice as decoded, its pauses kept by its noise floor: as close to the phrase
// as if every block had come in time.
TEST(PcmAnalysis, TheVoiceOverANoiseFloorOutlivesThePlayersSilence) {
    std::string error;
    const Pcm phrase = speakPhrase("One, two. Three.", "en", &error);
    ASSERT_FALSE(phrase.empty()) << error;
    const Pcm floored = withNoiseFloor(phrase);
    EXPECT_EQ(withoutDigitalSilence(floored), floored);
    const Pcm decoded = throughCodec(floored);
    Pcm played(1000, 0);
    std::size_t gaps = 0;
    for (std::size_t at = 0; at < decoded.size(); at += 320) {
        const auto end = std::min(at + 320, decoded.size());
        played.insert(played.end(), decoded.begin() + static_cast<long>(at),
                      decoded.begin() + static_cast<long>(end));
        const std::size_t gap = (at / 320 % 3) * 320;
        played.resize(played.size() + gap, 0);
        gaps += gap > 0;
    }
    const Pcm heard = withoutDigitalSilence(played);
    // Only a zero or two at the edge of a block can go with a gap.
    EXPECT_LE(decoded.size() - heard.size(), 4 * gaps);
    const auto kept = findPhrase(phrase, heard);
    EXPECT_TRUE(kept.heard()) << kept.describe();
    EXPECT_EQ(kept.droppedSamples + kept.addedSamples, 0U) << kept.describe();
    EXPECT_FALSE(findPhrase(phrase, played).heard());
    const Pcm shortRun = {5, 0, 0, 0, -5};
    EXPECT_EQ(withoutDigitalSilence(shortRun), shortRun);
}

TEST(PcmAnalysis, WritesThePhraseForTheDiskMicrophoneAndFindsAClick) {
    const TempDir folder;
    const auto microphone = folder.path() / "microphone.raw";
    ASSERT_TRUE(writeSpokenPhrase("你好", microphone, "cmn"));
    EXPECT_GT(readPcm(microphone).size(), 2000U);
    EXPECT_FALSE(writeSpokenPhrase("hello", folder.path() / "no" / "such" / "folder.raw"));

    // A quiet hiss with a click at sample 1234, stored as the speaker file would be.
    Pcm speaker(4000);
    for (std::size_t i = 0; i < speaker.size(); ++i) {
        speaker[i] = static_cast<std::int16_t>((i * 7919) % 1001) - 500;
    }
    speaker[1234] = -20000;
    speaker[1235] = 30000;
    const auto path = folder.path() / "speaker.raw";
    const Bytes bytes = pcmBytes(speaker);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    EXPECT_EQ(clickOnset(path), 1234U);
    EXPECT_EQ(clickOnset(path, 25000), 1235U);
    EXPECT_EQ(clickOnset(speaker, 31000), std::nullopt);
    EXPECT_EQ(clickOnset(folder.path() / "missing.raw"), std::nullopt);
}

}  // namespace
