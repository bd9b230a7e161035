/*
 * Creates a game and deals it reproducibly from one seed, and guards the tutorial state that two
 * threads may touch. basicSetupWithSeed stores the seed, makes the seats and picks the starter;
 * setupForStartOfRound then needs that seed and those seats to shuffle the deck and deal. Both
 * seed the shared generator anew under dealLock(), so the deal depends on the stored seed and not
 * on earlier draws. The tutorial state has a mutex of its own.
 */
#include "model/VNHGameState.h"

#include "foundation/DWKNSStringAdditions.h"
#include "model/MersenneTwister.h"
#include "platform/base/Random.h"

VNHGameState::VNHGameState() : UUID_(UUIDString()), tutorialState_(platform::Dictionary{}) {}

std::mutex& VNHGameState::dealLock() {
    static std::mutex lock;
    return lock;
}

void VNHGameState::setTutorialType(uint8_t value) {
    // setTutorialState locks tutorialStateMutex_ itself, and one thread must not lock a std::mutex
    // twice, so this method must not be called or changed to run with that lock held.
    if (value != TutorialTypeNone) setTutorialState(platform::Value(platform::Dictionary{}));
    tutorialType_ = value;
}

// Values share their containers until one side changes them, so a reader's
// copy taken under the lock stays whole while the next change makes its own.
platform::Value VNHGameState::tutorialState() const {
    std::lock_guard<std::mutex> lock(tutorialStateMutex_);
    return tutorialState_;
}

void VNHGameState::setTutorialState(platform::Value state) {
    std::lock_guard<std::mutex> lock(tutorialStateMutex_);
    tutorialState_ = std::move(state);
}

void VNHGameState::setTutorialStateObject(const platform::Value& object, const std::string& key) {
    std::lock_guard<std::mutex> lock(tutorialStateMutex_);
    tutorialState_.dictionary()[key] = object;
}

platform::Value VNHGameState::tutorialStateObjectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(tutorialStateMutex_);
    return tutorialState_[key];
}

std::shared_ptr<VNHGamePlayer> VNHGameState::myGamePlayer() const {
    if (myPlayerIndex_ < 0 || size_t(myPlayerIndex_) >= gamePlayers_.size()) return nullptr;
    return gamePlayers_[size_t(myPlayerIndex_)];
}

std::shared_ptr<VNHGamePlayer> VNHGameState::opponentGamePlayer() const {
    // Seats 0 and 1 map to each other. An index of 2 gives -1 and is refused below; an index of -1
    // gives 2, past the end of two seats.
    const int64_t index = 1 - myPlayerIndex_;
    if (index < 0 || size_t(index) >= gamePlayers_.size()) return nullptr;
    return gamePlayers_[size_t(index)];
}

void VNHGameState::setupRandomGame() {
    basicSetupWithSeed(uint32_t(platform::random()));
    setupForStartOfRound();
}

void VNHGameState::basicSetupWithSeed(uint32_t seed) {
    mersenneSeed_ = seed;
    double r = 0;
    {
        // Seeding and drawing share one lock: another deal seeding in between would change r and
        // with it the starting seat.
        std::lock_guard<std::mutex> lock(dealLock());
        MersenneTwisterSeedByArray(&seed, 1);
        r = MersenneTwisterNextDouble();
    }
    if (gamePlayers_.empty()) {
        for (int index = 0; index < 2; ++index) {
            auto seat = std::make_shared<VNHGamePlayer>();
            seat->setIsLocal(index == 0);
            seat->setPlayerIndex(index);
            gamePlayers_.push_back(std::move(seat));
        }
    }
    const auto seats = gamePlayers_.size();
    if (rematchID_ == 0) {
        // Relies on r being at least 0 and below 1: with two seats, 0.7 gives 1.4, cut to seat 1,
        // while 1.0 would name a seat that does not exist.
        startingPlayerIndex_ = uint8_t(r * double(seats));
        firstMatchStartingPlayerIndex_ = startingPlayerIndex_;
    } else {
        // The starting seat alternates along a rematch chain.
        startingPlayerIndex_ = uint8_t((firstMatchStartingPlayerIndex_ + rematchID_) % seats);
    }
}

void VNHGameState::setupForStartOfRound() {
    playLog_.clear();
    for (auto& pile : expeditionDrawPiles_) pile.clear();
    for (auto& seat : gamePlayers_) seat->prepareForNextRound();

    Pile ordered = VNHCard::basicOrderedCardPile();
    drawPile_.clear();
    drawPile_.reserve(ordered.size());
    {
        // The first card drawn out lies at the bottom of the draw pile.
        std::lock_guard<std::mutex> lock(dealLock());
        const uint32_t key = mersenneSeed_;
        MersenneTwisterSeedByArray(&key, 1);
        while (!ordered.empty()) {
            const double r = MersenneTwisterNextDouble();
            // With 10 cards left, r = 0.37 picks position 3.
            const auto i = size_t(r * double(ordered.size()));
            drawPile_.push_back(ordered[i]);
            // Erasing keeps the remaining cards in order. Filling the gap with the last card would
            // be faster but would deal a different deck from the same seed.
            ordered.erase(ordered.begin() + std::ptrdiff_t(i));
        }
    }
    if (gamePlayers_.empty()) return;

    currentPlayer_ = gamePlayers_[(startingPlayerIndex_ & 1) % gamePlayers_.size()];
    // Seat 0 always receives the first card, whichever seat starts.
    const size_t cardsToDeal = VNHHandSize * gamePlayers_.size();
    for (size_t k = 0; k < cardsToDeal; ++k) {
        drawCardForGamePlayer(*gamePlayers_[(k & 1) % gamePlayers_.size()]);
    }
    for (auto& seat : gamePlayers_) seat->setStartHand(seat->handCards());
}

void VNHGameState::drawCardForGamePlayer(VNHGamePlayer& gamePlayer) {
    // back() and pop_back() are undefined on an empty vector, so the check must come first.
    if (drawPile_.empty()) return;
    gamePlayer.receiveHandCard(drawPile_.back());
    drawPile_.pop_back();
}
