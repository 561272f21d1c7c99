#include "platform/audio/SdlAudio.h"

#include <chrono>
#include <mutex>
#include <string>

#include "platform/Log.h"
#include "platform/audio/DeviceWork.h"

namespace intercom::sdlaudio {

namespace {

// Serialises the start of the subsystem, the opens and the reading of wave files, which all
// consult SDL's hints.
std::mutex sdlMutex;
bool started = false;

// Never destroyed: a close may end while the process exits.
DeviceWork& deviceWork() {
    static auto* const work = new DeviceWork;
    return *work;
}

bool startLocked() {
    if (started) {
        return true;
    }
    // SDL would otherwise turn SIGINT and SIGTERM into quit events that nobody reads, and the
    // client could no longer be stopped from a terminal or by its session.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The subsystem stays up for the life of the process; a failed start (no driver yet) is
    // retried at the next open.
    started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return started;
}

}  // namespace

bool start() {
    std::lock_guard lock(sdlMutex);
    if (!startLocked()) {
        logFailure(std::string("audio cannot start: ") + SDL_GetError());
        return false;
    }
    return true;
}

SDL_AudioDeviceID open(bool isCapture, const SDL_AudioSpec& spec) {
    SDL_AudioDeviceID device = 0;
    // SDL keeps its error text per thread: it is read where the open ran.
    std::string failure;
    deviceWork().run([&] {
        std::lock_guard lock(sdlMutex);
        if (!startLocked()) {
            failure = SDL_GetError();
            return;
        }
        // Nothing may differ from what is asked: SDL converts, and rebuffers a period that the
        // driver keeps its own way, rather than handing the callback other sizes.
        SDL_AudioSpec obtained{};
        device = SDL_OpenAudioDevice(nullptr, isCapture ? 1 : 0, &spec, &obtained, 0);
        if (device == 0) {
            failure = SDL_GetError();
        }
    });
    if (device == 0) {
        logFailure(std::string(isCapture ? "microphone" : "speaker") +
                   " cannot be opened: " + failure);
    }
    return device;
}

void close(SDL_AudioDeviceID device) {
    // The callback runs under the device's lock, which the pause takes, and checks the pause
    // under it. A capture thread that waits in the driver does not hold that lock.
    SDL_PauseAudioDevice(device, 1);
    if (!deviceWork().close([device] { SDL_CloseAudioDevice(device); })) {
        // Paused, the device does no harm where it stays.
        logFailure("an audio device stays open");
    }
}

bool waitForCloses(std::chrono::milliseconds limit) {
    return deviceWork().waitUntilIdle(std::chrono::steady_clock::now() + limit);
}

// A pause, a status read or a device lock looks up its own device only and takes that
// device's own lock, so none of them waits for an open or a close of another device.
void pause(SDL_AudioDeviceID device, bool paused) {
    SDL_PauseAudioDevice(device, paused ? 1 : 0);
}

SDL_AudioStatus status(SDL_AudioDeviceID device) {
    return SDL_GetAudioDeviceStatus(device);
}

bool loadWAV(const char* path, SDL_AudioSpec& spec, std::uint8_t*& samples, std::uint32_t& length) {
    std::lock_guard lock(sdlMutex);
    return SDL_LoadWAV(path, &spec, &samples, &length) != nullptr;
}

}  // namespace intercom::sdlaudio
