#include "platform/saver/SaverResources.h"

namespace quorvane {

namespace platform::saver {
namespace {

constexpr MenuResource saverMenu{
    126,
    "Saver",
    {{
        {"Feed &Biots", commandFeedBiots},
        {},
        {"&World Status", commandWorldStatus},
        {"&Change Settings...", commandChangeSettings},
        {},
        {"&Start New...", commandStartNew},
        {"Pa&use", commandPause},
        {},
        {"E&xit", commandExit},
    }},
};

} // namespace

const MenuResource* findMenuResource(int32_t id) {
    return id == saverMenu.id ? &saverMenu : nullptr;
}

} // namespace platform::saver

} // namespace quorvane
