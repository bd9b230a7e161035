// Forward declarations of the UI kit's classes, so that headers can name them
// without pulling each other in.
//
// Everything in platform::ui lives on the main thread (RunLoop::main()); no class
// here takes locks. The model side (geometry, layers, views, animations, touches,
// gestures, controls, screen) is in this folder; the drawing side (images, fonts,
// the cairo renderer, the SDL2 window) is in render/ and sdl/, and owns Image.h,
// Font.h and GraphicsContext.h.
#pragma once

#include <memory>

namespace platform::ui {

struct Point;
struct Size;
struct Rect;
struct EdgeInsets;
struct AffineTransform;
struct Transform3D;
struct Color;

class Screen;
class Layer;
struct LayerState;
class View;
class Window;
class Control;

class TimingFunction;
class Animation;
class PropertyAnimation;
class BasicAnimation;
class KeyframeAnimation;
class AnimationGroup;
class AnimationEngine;
class Transaction;

class Touch;
class Event;
class Responder;
class GestureRecognizer;
class GestureRecognizerDelegate;
class TapGestureRecognizer;
class PanGestureRecognizer;
class SwipeGestureRecognizer;

// Drawing side (render/): decoded images, fonts, and the context a layer or view
// draws its own content into.
class Image;
class Font;
class GraphicsContext;

using LayerRef = std::shared_ptr<Layer>;
using ViewRef = std::shared_ptr<View>;
using ImageRef = std::shared_ptr<Image>;
using FontRef = std::shared_ptr<Font>;

}  // namespace platform::ui
