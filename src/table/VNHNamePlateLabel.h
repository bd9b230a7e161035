// A label that lays a small plate of light parchment behind its text: the
// table's names are dark red and brown (their colours are the game's), and
// the wood of the table's top bar is dark; on the plate they read. The plate
// hugs the text as it is drawn (after shrinking to fit), in the room the
// label keeps free beside the text.
//
// Main thread only.
#pragma once

#include "platform/ui/Label.h"

class VNHNamePlateLabel : public platform::ui::Label {
public:
    explicit VNHNamePlateLabel(const platform::ui::Rect& frame = platform::ui::Rect());
    const char* className() const override { return "VNHNamePlateLabel"; }
    // Where the plate lies within the bounds: around the text line; empty
    // without a text.
    platform::ui::Rect plateRect() const;
    void draw(platform::ui::GraphicsContext& context, const platform::ui::Rect& rect) override;
};
