// VNHGameStatusAvatarView: a player's photo cut to a circle in a frame of
// marble, gold, or gold with a crown. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

enum VNHGameStatusAvatarStatus : int { VNHGameStatusAvatarMarble = 0, VNHGameStatusAvatarGold = 1, VNHGameStatusAvatarGoldLead = 2, VNHGameStatusAvatarCrown = 3 };

class VNHGameStatusAvatarView : public platform::ui::View {
public:
    static std::shared_ptr<VNHGameStatusAvatarView> make();
    VNHGameStatusAvatarView();
    const char* className() const override { return "VNHGameStatusAvatarView"; }

    void setAvatarImage(const platform::ui::ImageRef& image);
    platform::ui::ImageRef avatarImage() const;
    int avatarStatus() const { return avatarStatus_; }
    void setAvatarStatus(int status);
    // The frame image's name for a status value.
    static const char* frameImageNameForStatus(int status);

private:
    std::weak_ptr<platform::ui::ImageView> avatarImageView_, avatarStatusBackgroundImageView_;
    int avatarStatus_ = 0;
};
