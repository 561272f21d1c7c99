/*
 * Presents an SDL audio device, mono signed 16-bit at the voice rate, as a queue of buffers that
 * the queue allocates and owns. The owner allocates buffers, enqueues them and starts the device.
 * SDL's audio thread then calls deviceCallback, which sends each period to capture (filling the
 * front buffer) or render (copying front buffers out). `mutex_` guards `enqueued_`, `headOffset_`
 * and `volume_`. `copied_` is touched only by render. Each buffer goes back to the owner through
 * the callback with the lock released, so the callback may enqueue it again at once.
 */
#include "platform/audio/AudioQueue.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/SdlAudio.h"
#include "platform/audio/VoiceFormat.h"

namespace intercom {

// Kept behind a unique_ptr in `buffers_`, so the address of `buffer` and of `storage`'s bytes
// stays fixed while that vector grows. Those addresses are what users hold.
struct AudioQueue::OwnedBuffer {
    AudioQueueBuffer buffer;
    std::vector<std::uint8_t> storage;
};

std::unique_ptr<AudioQueue> AudioQueue::newInput(AudioQueueCallback callback, void* userData) {
    return create(true, callback, userData);
}

std::unique_ptr<AudioQueue> AudioQueue::newOutput(AudioQueueCallback callback, void* userData) {
    return create(false, callback, userData);
}

// A null callback is refused before any device is opened. When the open fails, returning null
// destroys the queue while `device_` is still 0, so the destructor closes nothing. The periods
// asked for are 80 samples (10 ms) for capture and 160 samples (20 ms) for playback, 160 and 320
// bytes.
std::unique_ptr<AudioQueue> AudioQueue::create(bool isInput, AudioQueueCallback callback,
                                               void* userData) {
    if (callback == nullptr) {
        return nullptr;
    }
    std::unique_ptr<AudioQueue> queue(new AudioQueue(isInput, callback, userData));
    SDL_AudioSpec spec{};
    spec.freq = VoiceFormat::kSampleRate;
    spec.format = AUDIO_S16SYS;
    spec.channels = 1;
    spec.samples = static_cast<std::uint16_t>(isInput ? VoiceFormat::kCapturePeriodSamples
                                                      : VoiceFormat::kPlaybackPeriodSamples);
    spec.callback = &AudioQueue::deviceCallback;
    spec.userdata = queue.get();
    // SDL opens a device paused, so no callback reaches the queue through `spec.userdata` before
    // start().
    queue->device_ = sdlaudio::open(isInput, spec);
    if (queue->device_ == 0) {
        return nullptr;
    }
    return queue;
}

AudioQueue::AudioQueue(bool isInput, AudioQueueCallback callback, void* userData)
    : isInput_(isInput), callback_(callback), userData_(userData) {}

AudioQueue::~AudioQueue() {
    if (device_ != 0) {
        sdlaudio::close(device_);
    }
}

// The storage is zero-filled and the byte size stays 0. The pointer is taken before the move into
// `buffers_` and stays valid because the OwnedBuffer itself never moves. Only the push_back needs
// the lock, since render and capture never read `buffers_`.
AudioQueueBuffer* AudioQueue::allocateBuffer(std::uint32_t capacity) {
    if (capacity == 0) {
        return nullptr;
    }
    auto owned = std::make_unique<OwnedBuffer>();
    owned->storage.assign(capacity, 0);
    owned->buffer.mAudioData = owned->storage.data();
    owned->buffer.mAudioDataBytesCapacity = capacity;
    auto* buffer = &owned->buffer;
    std::lock_guard lock(mutex_);
    buffers_.push_back(std::move(owned));
    return buffer;
}

// Ownership is checked by a linear search over every allocated buffer. An input buffer is reset to
// 0 bytes so that capture appends from its start. An output buffer must hold between 1 byte and
// its capacity: with a 640-byte capacity, sizes 0 and 700 are refused.
bool AudioQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    std::lock_guard lock(mutex_);
    const bool owned = std::any_of(buffers_.begin(), buffers_.end(),
                                   [buffer](const auto& own) { return &own->buffer == buffer; });
    if (!owned) {
        return false;
    }
    if (isInput_) {
        buffer->mAudioDataByteSize = 0;
    } else if (buffer->mAudioDataByteSize == 0 ||
               buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity) {
        return false;
    }
    enqueued_.push_back(buffer);
    return true;
}

// Succeeds only if SDL then reports the device as playing.
bool AudioQueue::start() {
    sdlaudio::pause(device_, false);
    return sdlaudio::status(device_) == SDL_AUDIO_PLAYING;
}

bool AudioQueue::stop() {
    // Pausing takes the device's lock, which SDL holds around every callback.
    sdlaudio::pause(device_, true);
    return sdlaudio::status(device_) == SDL_AUDIO_PAUSED;
}

// A NaN volume fails both comparisons, so it is refused. An input queue takes no volume. The lock
// is needed because render reads `volume_` on the audio thread.
bool AudioQueue::setVolume(float volume) {
    if (isInput_ || !(volume >= 0.0F && volume <= 1.0F)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    volume_ = volume;
    return true;
}

void AudioQueue::deviceCallback(void* userData, std::uint8_t* stream, int length) {
    auto* queue = static_cast<AudioQueue*>(userData);
    // A negative length from SDL is treated as an empty period.
    const auto bytes = static_cast<std::size_t>(std::max(length, 0));
    if (queue->isInput_) {
        queue->capture(stream, bytes);
    } else {
        queue->render(stream, bytes);
    }
}

// One period may span several buffers. For example, with a 160-byte period and a front buffer
// holding 600 of 640 bytes, 40 bytes complete that buffer, it goes back through the callback, and
// the other 120 bytes start the next enqueued buffer.
void AudioQueue::capture(const std::uint8_t* stream, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        AudioQueueBuffer* buffer = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (enqueued_.empty()) {
                // Nobody is ready for the samples: they are lost, as with an overrun.
                return;
            }
            buffer = enqueued_.front();
        }
        const std::size_t room = buffer->mAudioDataBytesCapacity - buffer->mAudioDataByteSize;
        const std::size_t count = std::min(room, length - done);
        std::memcpy(static_cast<std::uint8_t*>(buffer->mAudioData) + buffer->mAudioDataByteSize,
                    stream + done, count);
        buffer->mAudioDataByteSize += static_cast<std::uint32_t>(count);
        done += count;
        // A full buffer is popped before the callback runs, so the callback may enqueue it again
        // at the back.
        if (buffer->mAudioDataByteSize == buffer->mAudioDataBytesCapacity) {
            {
                std::lock_guard lock(mutex_);
                enqueued_.pop_front();
            }
            callback_(userData_, this, buffer);
        }
    }
}

void AudioQueue::render(std::uint8_t* stream, std::size_t length) {
    // What the last period took has now left SDL's buffer for the device: only now are those
    // buffers played, as an output queue reports them. Handing them back when SDL copied them
    // would let all three wait ahead of SDL's own buffer, one period more than the design.
    std::vector<AudioQueueBuffer*> played;
    // Swapping leaves `copied_` empty before the callbacks run, so it only collects buffers that
    // this period finishes.
    played.swap(copied_);
    for (AudioQueueBuffer* buffer : played) {
        callback_(userData_, this, buffer);
    }
    std::size_t done = 0;
    while (done < length) {
        AudioQueueBuffer* buffer = nullptr;
        std::size_t offset = 0;
        float volume = 1.0F;
        {
            std::lock_guard lock(mutex_);
            if (enqueued_.empty()) {
                break;
            }
            buffer = enqueued_.front();
            // `headOffset_` keeps the position in the front buffer between periods. A 640-byte
            // buffer played in 320-byte periods goes from offset 0 to 320 in one call, and from
            // 320 to 640 in the next, where it is popped.
            offset = headOffset_;
            volume = volume_;
        }
        const std::size_t count =
            std::min<std::size_t>(buffer->mAudioDataByteSize - offset, length - done);
        const auto* source = static_cast<const std::uint8_t*>(buffer->mAudioData) + offset;
        std::memcpy(stream + done, source, count);
        // Scales each 16-bit sample in place after the copy, which leaves the buffer untouched for
        // its owner. A trailing odd byte is left unscaled. Since the volume is at most 1, the
        // rounded product stays within int16.
        if (volume < 1.0F) {
            for (std::size_t i = 0; i + 1 < count; i += 2) {
                std::int16_t sample;
                std::memcpy(&sample, stream + done + i, 2);
                sample = static_cast<std::int16_t>(std::lround(sample * volume));
                std::memcpy(stream + done + i, &sample, 2);
            }
        }
        done += count;
        std::lock_guard lock(mutex_);
        headOffset_ = offset + count;
        // The finished buffer is handed back at the start of the next render, not now.
        if (headOffset_ >= buffer->mAudioDataByteSize) {
            enqueued_.pop_front();
            headOffset_ = 0;
            copied_.push_back(buffer);
        }
    }
    // The queue ran dry: the device plays silence rather than stale samples.
    std::memset(stream + done, 0, length - done);
}

}  // namespace intercom
