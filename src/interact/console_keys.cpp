// Reading a key from the console without mistaking scan codes for characters.
#include "interact/console_keys.h"

#include "platform/pc_services.h"

std::uint8_t readConsoleKey() {
    const std::uint8_t key = pcReadKey();
    if (key == extendedKeyPrefix && pcKeyWaiting()) {
        pcReadKey();
    }
    return key;
}
