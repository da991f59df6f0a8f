// Any bytes handed to the sound player are parsed first: the parse must never read outside
// them, and what it accepts must describe whole frames inside them.
#include "platform/sound/WaveImage.h"

#include <cassert>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const auto parse = quorvane::platform::sound::parseWave(bytes);
    if (parse.error == quorvane::platform::sound::WaveError::None) {
        const auto& image = parse.image;
        assert(!image.samples.empty() && "an accepted image has samples");
        assert(image.samples.data() >= data &&
               image.samples.data() + image.samples.size() <= data + size &&
               "the samples lie inside the image");
        assert(image.samples.size() % image.frameBytes() == 0 && "whole frames only");
        (void)image.lengthMs();
    }
    return 0;
}
