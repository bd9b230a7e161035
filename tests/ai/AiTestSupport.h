// Helpers for the computer player tests: hand-made positions, a flow
// controller around a game, and a directory of persona records installed for
// one test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ai/VNHAIPredictedCard.h"
#include "ai/VNHComputerPlayerRecord.h"
#include "model/VNHGameFlowController.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"

namespace aitest {

inline std::vector<const VNHCard*> cards(const std::string& identifiers) {
    std::vector<const VNHCard*> list;
    std::istringstream in(identifiers);
    std::string id;
    while (in >> id) {
        const VNHCard* card = VNHCard::cardForIdentifier(id);
        EXPECT_NE(card, nullptr) << id;
        if (card) list.push_back(card);
    }
    return list;
}

inline const VNHCard* card(const char* identifier) { return VNHCard::cardForIdentifier(identifier); }

// A predicted card of the prediction model; removable unless said otherwise.
inline std::shared_ptr<VNHAIPredictedCard> predicted(const char* id, double probability, bool removable = true) {
    auto c = VNHAIPredictedCard::predictedCardWithCard(card(id), probability);
    c->setRemovable(removable);
    return c;
}

inline std::string identifiers(const std::vector<const VNHCard*>& list) {
    std::string text;
    for (const VNHCard* c : list) {
        if (!text.empty()) text += " ";
        text += c ? c->identifier() : "-";
    }
    return text;
}

// A position laid out by hand. Seat 0 ("me") is to move unless current says
// otherwise. Discards go onto the piles of their colours in the order given.
// The draw pile holds drawPile (bottom first) and then, up to drawCount cards,
// the unused cards from the red end of the deck, leaving out the colours in
// keepOutOfDrawPile (letters "ybwgr").
struct Table {
    std::string hand0 = {};
    std::string hand1 = {};
    std::string expeditions0 = {};
    std::string expeditions1 = {};
    std::string discards = {};
    std::string drawPile = {};
    size_t drawCount = 0;
    std::string keepOutOfDrawPile = {};
    int current = 0;
    uint8_t tutorialType = TutorialTypeNone;
};

inline std::shared_ptr<VNHGameState> makeGame(const Table& table) {
    auto game = std::make_shared<VNHGameState>();
    game->basicSetupWithSeed(1);
    game->setTutorialType(table.tutorialType);
    std::set<const VNHCard*> used;
    auto use = [&](const std::vector<const VNHCard*>& list) {
        for (const VNHCard* c : list) {
            EXPECT_TRUE(used.insert(c).second) << "card used twice: " << c->identifier();
        }
        return list;
    };
    auto& seats = game->gamePlayers();
    const std::string hands[2] = {table.hand0, table.hand1};
    const std::string expeditions[2] = {table.expeditions0, table.expeditions1};
    for (int i = 0; i < 2; ++i) {
        for (const VNHCard* c : use(cards(expeditions[i]))) {
            seats[i]->receiveHandCard(c);
            seats[i]->playHandCard(c);
        }
        for (const VNHCard* c : use(cards(hands[i]))) seats[i]->receiveHandCard(c);
    }
    for (const VNHCard* c : use(cards(table.discards))) game->expeditionDrawPiles()[c->expeditionType()].push_back(c);
    VNHGameState::Pile pile = use(cards(table.drawPile));
    const std::string letters = "ybwgr";
    auto deck = VNHCard::basicOrderedCardPile();
    for (auto it = deck.rbegin(); it != deck.rend() && pile.size() < table.drawCount; ++it) {
        const VNHCard* c = *it;
        if (used.count(c) || table.keepOutOfDrawPile.find(letters[c->expeditionType()]) != std::string::npos) continue;
        used.insert(c);
        pile.insert(pile.begin(), c);
    }
    EXPECT_GE(pile.size(), table.drawCount) << "not enough cards for the draw pile";
    game->drawPile() = pile;
    for (auto& seat : seats) seat->setStartHand(seat->handCards());
    game->setCurrentPlayer(seats[size_t(table.current)]);
    return game;
}

inline std::shared_ptr<VNHGameFlowController> controllerFor(std::shared_ptr<VNHGameState> game) {
    auto controller = std::make_shared<VNHGameFlowController>();
    controller->setGameState(std::move(game));
    return controller;
}

// A directory of persona records, installed as the game services' player
// directory for the lifetime of the object.
class ScopedComputerPlayers {
public:
    ScopedComputerPlayers() : directory_(std::make_shared<VNHComputerPlayerDirectory>()) {
        previous_ = VNHGameServices::shared().setPlayerDirectory(directory_);
    }
    ~ScopedComputerPlayers() { VNHGameServices::shared().setPlayerDirectory(previous_); }
    ScopedComputerPlayers(const ScopedComputerPlayers&) = delete;
    ScopedComputerPlayers& operator=(const ScopedComputerPlayers&) = delete;

    std::shared_ptr<VNHComputerPlayerRecord> record(const std::string& name) {
        auto record = directory_->recordForName(name);
        EXPECT_NE(record, nullptr) << name;
        return record;
    }

private:
    std::shared_ptr<VNHComputerPlayerDirectory> directory_;
    std::shared_ptr<VNHPlayerDirectory> previous_;
};

}  // namespace aitest
