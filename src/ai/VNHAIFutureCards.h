// A plain holder of what a planner might know about the cards still to come.
// Part of the prediction model; nothing in the system fills one yet.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/VNHAIPredictedCard.h"
#include "ai/VNHAIPredictedExpeditionStack.h"

struct VNHAIFutureCards {
    std::vector<std::string> sortedFuturePointCardKeys;
    std::map<std::string, double> futurePointCardsExpectedValues;
    std::map<std::string, double> futureCardsProbabilities;
    std::vector<std::shared_ptr<VNHAIPredictedCard>> expectedFutureBetCards;
    std::vector<std::shared_ptr<VNHAIPredictedExpeditionStack>> unfinishedExpeditions;
    std::vector<double> expectedCardCountForExpeditions;
};
