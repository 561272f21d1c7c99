#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "audio/AudioTool.h"
#include "audio/BacklogTrimmer.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/VoiceFormat.h"

namespace intercom {

// Plays blocks of PCM without gaps: whenever no block waits, a buffer of silence goes out,
// so the output never runs dry and a block that arrives is heard after at most the buffers
// already queued. Its owner starts it after creating it and stops it before dropping it.
class AudioQueuePlayer {
  public:
    static constexpr std::uint32_t kBufferBytes = VoiceFormat::kBlockBytes;
    static constexpr std::size_t kBufferCount = 3;
    static constexpr std::size_t kMaxVoiceBlockBytes = 64;
    // At most 300 ms of voice waits: when blocks come faster than they play (two talkers at
    // once, a burst after a network stall), the oldest go, so what is heard never falls
    // further and further behind.
    static constexpr std::size_t kMaxWaitingBytes =
        VoiceFormat::bytesFor(std::chrono::milliseconds(300));
    // What has gone from the list, for benchmarks and tests: blocks taken out of a backlog
    // that stood, in a pause (`quiet`) or not (`speech`), and blocks past the 300 ms bound.
    struct Dropped {
        std::size_t quiet = 0;
        std::size_t speech = 0;
        std::size_t overBound = 0;
    };

    // Opens the output queue and primes it with three buffers of silence; a player whose
    // queue cannot be opened plays nothing.
    AudioQueuePlayer();
    // Primes `queue`, already opened by the caller, in the same way. Its callback must hand
    // each buffer to `handleOutputBuffer`: this is how a speaker on a clock of the caller's
    // own plays what the player is given. A null queue plays nothing.
    explicit AudioQueuePlayer(std::unique_ptr<AudioQueue> queue);
    ~AudioQueuePlayer();
    AudioQueuePlayer(const AudioQueuePlayer&) = delete;
    AudioQueuePlayer& operator=(const AudioQueuePlayer&) = delete;

    // Starts the output; false when there is none or it does not start.
    bool start();
    // Stops the output at once; what waits stays queued.
    void stop();
    bool isOpen() const;
    // The buffers in circulation: three, fewer when one could not be made, none without a
    // queue.
    std::size_t bufferCount() const;

    // Decodes one received voice block (the first 64 bytes at most) and queues its PCM. A
    // block too short to hold one whole frame queues nothing.
    void play(std::span<const std::uint8_t> amr);
    // Queues one block of PCM, dropping the oldest waiting blocks beyond 300 ms.
    void append(Bytes pcm);
    // A copy of the blocks waiting to be played, oldest first.
    std::vector<Bytes> waitingBlocks() const;
    // Refills a buffer that has been played with the oldest waiting block, or silence, and
    // takes at most one block out of a backlog that stands (`BacklogTrimmer`).
    void handleOutputBuffer(AudioQueueBuffer* buffer);
    Dropped dropped() const;

  private:
    static void audioQueueOutputCallback(void* userData, AudioQueue* queue,
                                         AudioQueueBuffer* buffer);
    void appendLocked(Bytes pcm);
    std::size_t waitingBytesLocked() const;
    void trimLocked(std::optional<double> played);

    struct Waiting {
        Bytes pcm;
        double energy;
    };

    std::unique_ptr<AudioQueue> mQueue_;
    std::vector<AudioQueueBuffer*> mBuffers_;
    // PCM blocks waiting to be played, oldest first, each at most one buffer long, under
    // `syncLock_`.
    std::deque<Waiting> dataList_;
    mutable std::mutex syncLock_;
    // Under `syncLock_`, as are the energies handed to it, kept to spare the audio thread an
    // allocation per refill.
    BacklogTrimmer trimmer_;
    std::vector<double> energies_;
    Dropped dropped_;
};

}  // namespace intercom
