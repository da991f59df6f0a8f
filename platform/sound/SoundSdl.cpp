// The SDL2 player. One audio device is opened for the player's life in whatever format the
// device prefers; each cue is read by SDL's own WAVE loader, converted to that format with an
// SDL_AudioStream and queued. Starting a cue clears the queue first, so the newest cue cuts off
// the one playing. A waiting cue measures its own length from its sample count and sleeps in
// short slices, so a stop request or a newer cue ends the wait within a slice. The device is
// opened at the first cue, not before. Anything that fails — the audio subsystem, the device, an
// image the loader cannot read — leaves the player silent.

#include "platform/sound/SilentSoundPlayer.h"
#include "platform/system/ProgramName.h"
#include "platform/threads/Threads.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace quorvane {

namespace platform::sound {
namespace {

constexpr int preferredRate = 44100;           // Hz; the device may choose another
constexpr Uint16 preferredBufferFrames = 1024; // about 23 ms at the preferred rate
constexpr uint32_t waitSliceMs = 10;           // a waiting cue checks for a stop this often
constexpr uint32_t drainSlackMs = 250;         // a waiting cue gives a slow device this long extra
// Rates outside these are damage, not sound: at 1 Hz a cue of a few kilobytes would resample to
// gigabytes, and keep a waiting caller for hours.
constexpr int lowestRate = 1000;    // Hz
constexpr int highestRate = 192000; // Hz

// A cue as SDL's loader reads it: its samples in the format they were stored in (compressed ones
// come back decoded), whole frames only.
struct Cue {
    SDL_AudioSpec spec{};
    std::unique_ptr<Uint8, void (*)(Uint8*)> samples{nullptr, SDL_FreeWAV};
    Uint32 bytes = 0;
    uint32_t lengthMs = 0; // rounded up to the next millisecond
};

// The cue in the image; one without samples when the loader refuses the image, or it holds no
// whole frame or plays at a rate out of bounds.
Cue load(std::span<const uint8_t> image) {
    Cue cue;
    SDL_RWops* source = image.empty() || image.size() > INT_MAX
                            ? nullptr
                            : SDL_RWFromConstMem(image.data(), static_cast<int>(image.size()));
    Uint8* samples = nullptr;
    // The loader closes the source whether it succeeds or not.
    if (source == nullptr ||
        SDL_LoadWAV_RW(source, 1, &cue.spec, &samples, &cue.bytes) == nullptr) {
        return cue;
    }
    cue.samples.reset(samples);
    const uint32_t frameBytes = SDL_AUDIO_BITSIZE(cue.spec.format) / 8u * cue.spec.channels;
    const uint64_t frames = frameBytes == 0 ? 0 : cue.bytes / frameBytes;
    if (frames == 0 || cue.spec.freq < lowestRate || cue.spec.freq > highestRate) {
        cue.samples.reset();
        return cue;
    }
    const auto rate = static_cast<uint64_t>(cue.spec.freq);
    cue.bytes = static_cast<Uint32>(frames * frameBytes);
    cue.lengthMs = static_cast<uint32_t>((frames * 1000 + rate - 1) / rate);
    return cue;
}

std::atomic<uint64_t> cuesStarted{0}; // by every player of the process; see sdlCuesStarted

class SdlSoundPlayer final : public SoundPlayer {
public:
    SdlSoundPlayer(SDL_AudioDeviceID device, const SDL_AudioSpec& spec)
        : device_(device), spec_(spec) {}

    ~SdlSoundPlayer() override {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    void play(std::span<const uint8_t> wave, Wait wait) override {
        const Cue cue = load(wave);
        const uint64_t mine = cue.samples ? queue(cue) : 0;
        if (mine == 0) {
            // SDL keeps the error text of a thread it did not start until told to let it go.
            SDL_TLSCleanup();
            return;
        }
        if (wait == Wait::Yes) {
            waitForEnd(mine, cue.lengthMs);
        }
    }

private:
    // Puts the cue in place of the one playing; its generation, or 0 when it cannot be played
    // (and the one playing goes on).
    uint64_t queue(const Cue& cue) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!convert(cue)) {
            return 0;
        }
        SDL_ClearQueuedAudio(device_);
        if (SDL_QueueAudio(device_, converted_.data(), static_cast<Uint32>(converted_.size())) !=
            0) {
            return 0;
        }
        SDL_PauseAudioDevice(device_, 0);
        cuesStarted.fetch_add(1);
        return ++generation_;
    }

    // Fills converted_ with the cue in the device's format. Called under lock_.
    bool convert(const Cue& cue) {
        const SDL_AudioSpec& from = cue.spec;
        SDL_AudioStream* stream = SDL_NewAudioStream(from.format, from.channels, from.freq,
                                                     spec_.format, spec_.channels, spec_.freq);
        if (stream == nullptr) {
            return false;
        }
        bool ok = SDL_AudioStreamPut(stream, cue.samples.get(), static_cast<int>(cue.bytes)) == 0 &&
                  SDL_AudioStreamFlush(stream) == 0;
        const int available = ok ? SDL_AudioStreamAvailable(stream) : 0;
        ok = ok && available > 0;
        if (ok) {
            converted_.resize(static_cast<size_t>(available));
            const int got = SDL_AudioStreamGet(stream, converted_.data(), available);
            ok = got > 0;
            converted_.resize(ok ? static_cast<size_t>(got) : 0);
        }
        SDL_FreeAudioStream(stream);
        return ok;
    }

    // Returns when the cue has played, a newer cue has cut it off, or the calling thread's stop
    // is requested; a device that stops draining holds it at most drainSlackMs past its length.
    void waitForEnd(uint64_t mine, uint32_t lengthMs) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        for (;;) {
            if (threads::currentThreadStopRequested()) {
                std::lock_guard<std::mutex> guard(lock_);
                if (generation_ == mine) {
                    SDL_ClearQueuedAudio(device_); // the world is ending; so does its cue
                }
                return;
            }
            Uint32 queued = 0;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (generation_ != mine) {
                    return;
                }
                queued = SDL_GetQueuedAudioSize(device_);
            }
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (elapsed >= lengthMs && (queued == 0 || elapsed >= lengthMs + drainSlackMs)) {
                return;
            }
            const uint64_t left = elapsed < lengthMs ? lengthMs - elapsed : waitSliceMs;
            threads::sleepMs(static_cast<uint32_t>(std::min<uint64_t>(left, waitSliceMs)));
        }
    }

    const SDL_AudioDeviceID device_;
    const SDL_AudioSpec spec_;
    std::mutex lock_;
    uint64_t generation_ = 0;        // counts started cues; guarded by lock_
    std::vector<uint8_t> converted_; // the last cue in the device's format; guarded by lock_
};

// ALSA prints its configuration errors straight to stderr (a machine without a sound card gets
// a screenful at every start). SDL loads libasound itself; the same library is given a handler
// that says nothing before SDL can reach it. Without libasound there is nothing to quieten.
extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void quietenAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    static void* const library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NODELETE);
    if (library == nullptr) {
        return;
    }
    auto* setHandler =
        reinterpret_cast<int (*)(Handler)>(dlsym(library, "snd_lib_error_set_handler"));
    if (setHandler != nullptr) {
        setHandler(quietAlsa);
    }
}

std::unique_ptr<SoundPlayer> openSdlPlayer() {
    quietenAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = preferredRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = preferredBufferFrames;
    want.callback = nullptr; // cues are queued with SDL_QueueAudio
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SdlSoundPlayer>(device, have);
}

// Opens the device at the first cue, so that a world with its sounds off never opens one. When
// there is no device, says so once and stays silent.
class DeferredSdlPlayer final : public SoundPlayer {
public:
    void play(std::span<const uint8_t> wave, Wait wait) override {
        SoundPlayer* player = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!tried_) {
                tried_ = true;
                player_ = openSdlPlayer();
                // SDL keeps what it records for a thread it did not start (its last error, from
                // the drivers it tried) until told to let it go.
                SDL_TLSCleanup();
                if (!player_) {
                    std::fprintf(stderr,
                                 "%s: no audio device could be opened; the sounds stay silent\n",
                                 platform::system::programName());
                }
            }
            player = player_.get();
        }
        if (player != nullptr) {
            player->play(wave, wait);
        }
    }

private:
    std::mutex lock_;
    bool tried_ = false;
    std::unique_ptr<SoundPlayer> player_;
};

} // namespace

std::unique_ptr<SoundPlayer> makeSdlSoundPlayer() {
    return std::make_unique<DeferredSdlPlayer>();
}

uint64_t sdlCuesStarted() {
    return cuesStarted.load();
}

} // namespace platform::sound

} // namespace quorvane
