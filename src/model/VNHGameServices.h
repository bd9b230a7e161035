// The registry through which the game model reaches the layers above it
// without depending on them: the player directory, the hand-offs after a move,
// and the turn loop's services. Each slot holds a do-nothing default until the
// app installs the real one at start-up (tests install fakes and put the
// previous one back).
//
// Any thread; install before games run. Readers get a shared reference, so a
// replacement never pulls an implementation away from a running call.
#pragma once

#include <memory>
#include <mutex>

#include "model/VNHGameFlowServices.h"
#include "model/VNHGameStateHandOffs.h"
#include "model/VNHPlayerDirectory.h"

class VNHGameServices {
public:
    static VNHGameServices& shared();

    std::shared_ptr<VNHPlayerDirectory> playerDirectory() const;
    std::shared_ptr<VNHGameStateHandOffs> handOffs() const;
    std::shared_ptr<VNHGameFlowServices> flowServices() const;

    // nullptr puts the do-nothing default back. Each returns the previous one.
    std::shared_ptr<VNHPlayerDirectory> setPlayerDirectory(std::shared_ptr<VNHPlayerDirectory> directory);
    std::shared_ptr<VNHGameStateHandOffs> setHandOffs(std::shared_ptr<VNHGameStateHandOffs> handOffs);
    std::shared_ptr<VNHGameFlowServices> setFlowServices(std::shared_ptr<VNHGameFlowServices> services);

private:
    VNHGameServices();
    mutable std::mutex mutex_;
    std::shared_ptr<VNHPlayerDirectory> playerDirectory_;
    std::shared_ptr<VNHGameStateHandOffs> handOffs_;
    std::shared_ptr<VNHGameFlowServices> flowServices_;
};
