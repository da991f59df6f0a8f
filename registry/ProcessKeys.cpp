// The saver's two process-wide keys. They are opened during static initialisation, before the
// entry point runs, by the initialiser below; function-local objects keep any other static
// initialiser that reaches them first from seeing them unbuilt. They live in their own file so
// that only the saver, not the installer, opens them.
#include "registry/RegistryKey.h"

namespace quorvane {

SaverKey& theSaverKey() {
    static SaverKey key;
    return key;
}

WindowKey& theWindowKey() {
    static WindowKey key;
    return key;
}

namespace {

bool openProcessKeys() {
    bool saverOpen = theSaverKey().isOpen();
    bool windowOpen = theWindowKey().isOpen();
    return saverOpen && windowOpen;
}

[[maybe_unused]] const bool processKeysOpened = openProcessKeys();

} // namespace

} // namespace quorvane
