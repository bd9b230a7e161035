/*
 * Renders a layer tree's model values, not the in-between values of a running animation, into a
 * picture. The clip comes first because it limits only what is drawn after it.
 */
#include "foundation_ui/CALayerDWKAdditions.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/render/Renderer.h"

using namespace platform::ui;

ImageRef DWKImageRepresentationWithMaskPath(Layer& layer, const std::optional<BezierPath>& maskPath) {
    const Size size = layer.bounds().size;
    return Image::draw(size, Screen::mainScreen().scale(), false, [&](GraphicsContext& context) {
        if (maskPath) context.clipToPath(*maskPath);
        render::Renderer::renderLayerInContext(layer, context, LayerTree::Model);
    });
}
