#include "platform/ui/Pasteboard.h"

namespace platform::ui {

Pasteboard& Pasteboard::general() {
    static Pasteboard pasteboard;
    return pasteboard;
}

}  // namespace platform::ui
