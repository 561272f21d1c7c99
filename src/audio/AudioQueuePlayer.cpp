#include "audio/AudioQueuePlayer.h"

#include <algorithm>
#include <cstring>

namespace intercom {

namespace {

// The mean square of the samples, which is all the trimmer needs to tell a pause from speech.
double energyOf(const Bytes& pcm) {
    const std::size_t samples = pcm.size() / 2;
    if (samples == 0) {
        return 0.0;
    }
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t sample;
        std::memcpy(&sample, pcm.data() + 2 * i, 2);
        sum += static_cast<std::int32_t>(sample) * sample;
    }
    return static_cast<double>(sum) / static_cast<double>(samples);
}

}  // namespace

AudioQueuePlayer::AudioQueuePlayer()
    : AudioQueuePlayer(AudioQueue::newOutput(&AudioQueuePlayer::audioQueueOutputCallback, this)) {}

AudioQueuePlayer::AudioQueuePlayer(std::unique_ptr<AudioQueue> queue) : mQueue_(std::move(queue)) {
    energies_.reserve(kMaxWaitingBytes / (kBufferBytes / 2) + 1);
    if (!mQueue_) {
        return;
    }
    if (!mQueue_->setVolume(1.0F)) {
        return;
    }
    for (std::size_t i = 0; i < kBufferCount; ++i) {
        AudioQueueBuffer* buffer = mQueue_->allocateBuffer(kBufferBytes);
        // A buffer that cannot be made is left out; the others still circulate.
        if (buffer == nullptr) {
            continue;
        }
        buffer->mAudioDataByteSize = kBufferBytes;
        std::memset(buffer->mAudioData, 0, kBufferBytes);
        mBuffers_.push_back(buffer);
        mQueue_->enqueueBuffer(buffer);
    }
}

AudioQueuePlayer::~AudioQueuePlayer() {
    // The callback reaches into this player, `mQueue_` included: it must have run for the
    // last time before anything is torn down, and stopping waits for a running callback.
    stop();
    mQueue_.reset();
}

bool AudioQueuePlayer::start() {
    return mQueue_ && mQueue_->start();
}

void AudioQueuePlayer::stop() {
    if (mQueue_) {
        mQueue_->stop();
    }
}

bool AudioQueuePlayer::isOpen() const {
    return mQueue_ != nullptr;
}

std::size_t AudioQueuePlayer::bufferCount() const {
    return mBuffers_.size();
}

void AudioQueuePlayer::audioQueueOutputCallback(void* userData, AudioQueue* /*queue*/,
                                                AudioQueueBuffer* buffer) {
    if (userData == nullptr) {
        return;
    }
    static_cast<AudioQueuePlayer*>(userData)->handleOutputBuffer(buffer);
}

void AudioQueuePlayer::handleOutputBuffer(AudioQueueBuffer* buffer) {
    std::lock_guard lock(syncLock_);
    auto* audio = static_cast<std::uint8_t*>(buffer->mAudioData);
    std::optional<double> played;
    // Every element holds bytes (`appendLocked`): a buffer of none would leave the
    // circulation, since a queue does not accept it.
    if (!dataList_.empty()) {
        const Waiting& block = dataList_.front();
        const auto count = std::min<std::size_t>(block.pcm.size(), buffer->mAudioDataBytesCapacity);
        buffer->mAudioDataByteSize = static_cast<std::uint32_t>(count);
        std::memcpy(audio, block.pcm.data(), count);
        played = block.energy;
        dataList_.pop_front();
    } else {
        buffer->mAudioDataByteSize = std::min(kBufferBytes, buffer->mAudioDataBytesCapacity);
        std::memset(audio, 0, buffer->mAudioDataByteSize);
    }
    trimLocked(played);
    if (mQueue_) {
        mQueue_->enqueueBuffer(buffer);
    }
}

AudioQueuePlayer::Dropped AudioQueuePlayer::dropped() const {
    std::lock_guard lock(syncLock_);
    return dropped_;
}

void AudioQueuePlayer::play(std::span<const std::uint8_t> amr) {
    std::lock_guard lock(syncLock_);
    auto pcm = AudioTool::shared().decode(amr.first(std::min(amr.size(), kMaxVoiceBlockBytes)));
    appendLocked(std::move(pcm));
}

void AudioQueuePlayer::append(Bytes pcm) {
    std::lock_guard lock(syncLock_);
    appendLocked(std::move(pcm));
}

std::vector<Bytes> AudioQueuePlayer::waitingBlocks() const {
    std::lock_guard lock(syncLock_);
    std::vector<Bytes> blocks;
    blocks.reserve(dataList_.size());
    for (const auto& block : dataList_) {
        blocks.push_back(block.pcm);
    }
    return blocks;
}

void AudioQueuePlayer::appendLocked(Bytes pcm) {
    // Under one frame decodes to nothing: queueing nothing keeps every buffer circulating.
    if (pcm.empty()) {
        return;
    }
    const double energy = energyOf(pcm);
    dataList_.push_back({std::move(pcm), energy});
    std::size_t waiting = waitingBytesLocked();
    std::size_t over = 0;
    while (waiting > kMaxWaitingBytes) {
        waiting -= dataList_.front().pcm.size();
        dataList_.pop_front();
        ++over;
    }
    if (over > 0) {
        dropped_.overBound += over;
        trimmer_.droppedElsewhere(over);
    }
}

std::size_t AudioQueuePlayer::waitingBytesLocked() const {
    std::size_t waiting = 0;
    for (const auto& block : dataList_) {
        waiting += block.pcm.size();
    }
    return waiting;
}

void AudioQueuePlayer::trimLocked(std::optional<double> played) {
    energies_.clear();
    for (const auto& block : dataList_) {
        energies_.push_back(block.energy);
    }
    const auto drop = trimmer_.afterRefill(played, energies_);
    if (!drop) {
        return;
    }
    dataList_.erase(dataList_.begin() + static_cast<std::ptrdiff_t>(drop->index));
    ++(drop->quiet ? dropped_.quiet : dropped_.speech);
}

}  // namespace intercom
