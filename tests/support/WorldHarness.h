#pragma once
// A running World on a headless window for tests: started through the shell's startWorld on its
// own simulation thread, and held at a chosen frame so a test can look at it between frames.

#include "platform/sound/RecordingSoundPlayer.h"
#include "platform/window/HeadlessWindow.h"
#include "shell/WorldStartup.h"
#include "tests/support/TemporaryHome.h"
#include "world/World.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace quorvane {

class WorldHarness {
public:
    explicit WorldHarness(int32_t width = 640, int32_t height = 480)
        : window_(width, height, &procedure, platform::window::PlacementPolicy::Refuse) {
        auto player = std::make_unique<platform::sound::RecordingSoundPlayer>();
        sounds_ = player.get();
        platform::sound::installSoundPlayer(std::move(player));
    }
    ~WorldHarness() {
        stop();
        platform::sound::installSoundPlayer(nullptr);
    }
    WorldHarness(const WorldHarness&) = delete;
    WorldHarness& operator=(const WorldHarness&) = delete;

    // Starts the World and holds it once it has run `frames` frames. False when it did not get
    // there within the time allowed.
    bool start(int32_t frames, int32_t mode = 1, const std::function<void(World&)>& adjust = {}) {
        startWorld(&window_, world_, nullptr, mode, [&](World& world) {
            world.speed = 0;
            world.frameLimit = frames;
            if (adjust) {
                adjust(world);
            }
        });
        return world_ != nullptr && waitHeld();
    }

    // Starts the World running freely (no frame limit).
    bool startRunning(const std::function<void(World&)>& adjust = {}) {
        startWorld(&window_, world_, nullptr, 1, [&](World& world) {
            world.speed = 0;
            if (adjust) {
                adjust(world);
            }
        });
        return world_ != nullptr;
    }

    // Lets the held World run `frames` more frames and holds it again.
    bool advance(int32_t frames) {
        world_->lock();
        world_->frameLimit += frames;
        world_->unlock();
        world_->resume();
        return waitHeld();
    }

    void stop() { stopWorld(world_); }

    [[nodiscard]] World& world() { return *world_; }
    [[nodiscard]] World* worldPointer() { return world_.get(); }
    [[nodiscard]] std::unique_ptr<World>& worldSlot() { return world_; }
    [[nodiscard]] platform::window::HeadlessWindow& window() { return window_; }
    [[nodiscard]] platform::sound::RecordingSoundPlayer& sounds() { return *sounds_; }
    [[nodiscard]] const TemporaryHome& home() const { return home_; }

private:
    static intptr_t procedure(platform::window::Window&, uint32_t, uintptr_t, intptr_t) {
        return 0;
    }

    // The held loop waits at its gate without the World's lock; taking the lock to look makes
    // everything the loop did before it let go visible here, so a test reads and changes the
    // World as the user-interface thread would.
    bool waitHeld() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            world_->lock();
            const bool held = world_->paused == 1 && world_->frameCount >= world_->frameLimit;
            world_->unlock();
            if (held) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TemporaryHome home_;
    platform::window::HeadlessWindow window_;
    std::unique_ptr<World> world_;
    platform::sound::RecordingSoundPlayer* sounds_ = nullptr;
};

} // namespace quorvane
