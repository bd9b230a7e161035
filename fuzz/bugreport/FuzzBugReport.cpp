// Reads arbitrary bytes as a bug-report document, then does what opening one
// does: decodes its game and takes back its moves. A report that reads is
// written again and read back to the same fields. The sanitizers watch every
// read.
#include <cstdint>
#include <cstdlib>

#include "model/VNHGameState.h"
#include "platform/base/Log.h"
#include "screens/VNHAIBugReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static platform::LogCapture quiet;  // decoding failures log; keep the run readable
    auto report = VNHAIBugReport::bugReportWithData(platform::Bytes(data, data + size));
    if (!report) return 0;
    if (auto state = report->rewoundGameState()) {
        const size_t played = report->gameState()->playLog().size();
        if (state->playLog().size() + size_t(report->clampedMovesToRewind(played)) != played) std::abort();
    }
    auto again = VNHAIBugReport::bugReportWithData(report->binaryRepresentation());
    if (!again || again->opponentName != report->opponentName || again->message != report->message ||
        again->gameplayImage != report->gameplayImage ||
        again->gameStateBinaryRepresentation != report->gameStateBinaryRepresentation ||
        again->movesToRewind != report->movesToRewind)
        std::abort();
    return 0;
}
