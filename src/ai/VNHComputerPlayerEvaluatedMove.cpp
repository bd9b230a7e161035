/*
 * Renders a rated move as text, the move first, then its rating.
 */
#include "ai/VNHComputerPlayerEvaluatedMove.h"

#include "platform/base/Format.h"

std::string VNHComputerPlayerEvaluatedMove::description() const {
    return platform::format("%@ %f", gameMove_.description(), evaluation_);
}
