// The compositor. A frame is drawn in two passes: the first walks the layer
// trees once, taking each layer's presentation state, its device matrix and
// bounding box and a signature of how it looks; the second paints. Comparing
// the signatures and boxes with the previous frame's gives the damage, and the
// paint pass then touches only layers whose boxes meet it.
#include "platform/ui/render/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/render/ImageDrawing.h"

namespace platform::ui::render {

namespace {

// FNV-1a over the values that decide how a layer looks.
struct Hasher {
    uint64_t value = 1469598103934665603ull;
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    Hasher& add(double v) {
        if (v == 0) v = 0;  // -0 and 0 look the same
        bytes(&v, sizeof v);
        return *this;
    }
    Hasher& add(uint64_t v) {
        bytes(&v, sizeof v);
        return *this;
    }
    Hasher& add(const void* p) { return add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    Hasher& add(const Rect& r) { return add(r.origin.x).add(r.origin.y).add(r.size.width).add(r.size.height); }
    Hasher& add(const Color& c) { return add(c.red).add(c.green).add(c.blue).add(c.alpha); }
    Hasher& add(const cairo_matrix_t& m) { return add(m.xx).add(m.yx).add(m.xy).add(m.yy).add(m.x0).add(m.y0); }
};

cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// The bounding box of a rectangle through a matrix.
Rect deviceBox(const cairo_matrix_t& m, const Rect& rect) {
    const Rect r = rect.standardized();
    double xs[4] = {r.minX(), r.maxX(), r.minX(), r.maxX()};
    double ys[4] = {r.minY(), r.minY(), r.maxY(), r.maxY()};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_matrix_transform_point(&m, &x, &y);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Whole device pixels around the box, with a pixel to spare for antialiasing.
Rect roundOut(const Rect& r) {
    if (r.isNull() || r.isEmpty()) return Rect();
    const double x0 = std::floor(r.minX()) - 1, y0 = std::floor(r.minY()) - 1;
    const double x1 = std::ceil(r.maxX()) + 1, y1 = std::ceil(r.maxY()) + 1;
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect unite(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return a.unionWith(b);
}

Rect intersect(const Rect& a, const Rect& b) {
    const Rect r = a.intersection(b);
    return r.isNull() ? Rect() : r;
}

bool meets(const Rect& a, const Rect& b) {
    return !a.isEmpty() && !b.isEmpty() && a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() &&
           b.minY() < a.maxY();
}

double area(const Rect& r) { return r.isEmpty() ? 0 : r.size.width * r.size.height; }

// The device pixels per point along x of a matrix (rotation-independent).
double matrixScale(const cairo_matrix_t& m) { return std::sqrt(m.xx * m.xx + m.yx * m.yx); }

// Where the contents image lies in the bounds.
Rect contentsDestination(const LayerState& s, ContentsGravity gravity, const Image& image) {
    const Rect b = s.bounds;
    Size natural = image.size();
    natural.width *= s.contentsRect.size.width;
    natural.height *= s.contentsRect.size.height;
    if (natural.width <= 0 || natural.height <= 0) return b;
    switch (gravity) {
    case ContentsGravity::Resize:
        return b;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
        const double fx = b.size.width / natural.width, fy = b.size.height / natural.height;
        const double f = gravity == ContentsGravity::ResizeAspect ? std::min(fx, fy) : std::max(fx, fy);
        const double w = natural.width * f, h = natural.height * f;
        return Rect(b.origin.x + (b.size.width - w) / 2, b.origin.y + (b.size.height - h) / 2, w, h);
    }
    default:
        break;
    }
    double x = b.origin.x + (b.size.width - natural.width) / 2;
    double y = b.origin.y + (b.size.height - natural.height) / 2;
    switch (gravity) {
    case ContentsGravity::Top:
    case ContentsGravity::TopLeft:
    case ContentsGravity::TopRight:
        y = b.origin.y;
        break;
    case ContentsGravity::Bottom:
    case ContentsGravity::BottomLeft:
    case ContentsGravity::BottomRight:
        y = b.maxY() - natural.height;
        break;
    default:
        break;
    }
    switch (gravity) {
    case ContentsGravity::Left:
    case ContentsGravity::TopLeft:
    case ContentsGravity::BottomLeft:
        x = b.origin.x;
        break;
    case ContentsGravity::Right:
    case ContentsGravity::TopRight:
    case ContentsGravity::BottomRight:
        x = b.maxX() - natural.width;
        break;
    default:
        break;
    }
    return Rect(x, y, natural.width, natural.height);
}

// --- The frame's tree ---

struct Node {
    Layer* layer = nullptr;
    LayerState s;
    cairo_matrix_t m;        // bounds space -> device pixels
    Rect box;                // device box of the layer's own painting (and shadow)
    Rect subtree;            // device box of everything it paints, after its clips
    Rect contentsRect;       // where the contents image lies (bounds space)
    std::vector<Node> children;
    std::unique_ptr<Node> mask;
    uint64_t sig = 0;   // how its own painting looks, where
    uint64_t tree = 0;  // sig of the whole subtree
    int parts = 0;      // own things painted: background, contents, drawn content, border
    bool shadow = false;
    bool drawn = false;   // paints content by code
    bool moved = false;   // its device matrix differs from the previous frame's
    bool moving = false;  // ... and the previous frame's from the one before: it is in motion
};

bool hasShadow(const LayerState& s) { return s.shadowOpacity > 0 && s.shadowColor.alpha > 0; }

// Device half-width of the box blur that stands in for the shadow's gaussian.
int shadowBlurRadius(const Node& n) {
    const double sigma = n.s.shadowRadius * matrixScale(n.m) / 2;
    return std::max(0, static_cast<int>(std::lround(sigma)));
}

struct Builder {
    LayerTree tree;
    std::vector<Node*>* order = nullptr;  // draw order, masks excluded

    // False when the layer paints nothing (hidden, transparent).
    bool build(Layer& layer, const cairo_matrix_t& parentMatrix, const LayerState* parent, uint64_t context,
               bool asRoot, Node& n) {
        n.layer = &layer;
        n.s = layer.state(tree);
        const LayerState& s = n.s;
        if (s.hidden || s.opacity < 0.002) return false;

        if (asRoot) {
            // Drawn in its own bounds space: bounds origin at the context's origin.
            cairo_matrix_t local;
            cairo_matrix_init_translate(&local, -s.bounds.origin.x, -s.bounds.origin.y);
            cairo_matrix_multiply(&n.m, &local, &parentMatrix);
        } else {
            AffineTransform local = s.transformToSuperlayer().affine();
            if (parent && !parent->sublayerTransform.isIdentity()) {
                const Point anchor{parent->bounds.origin.x + parent->anchorPoint.x * parent->bounds.size.width,
                                   parent->bounds.origin.y + parent->anchorPoint.y * parent->bounds.size.height};
                local = local.concat(AffineTransform::makeTranslation(-anchor.x, -anchor.y))
                            .concat(parent->sublayerTransform.affine())
                            .concat(AffineTransform::makeTranslation(anchor.x, anchor.y));
            }
            const cairo_matrix_t localMatrix = toCairo(local);
            cairo_matrix_multiply(&n.m, &localMatrix, &parentMatrix);
        }
        if (cairo_matrix_invert(&n.m) != CAIRO_STATUS_SUCCESS) return false;  // squashed flat
        cairo_matrix_invert(&n.m);

        if (order) order->push_back(&n);

        // Own parts.
        Rect own;
        const ImageRef& contents = layer.contents();
        n.drawn = layer.drawsContent();
        if (!s.backgroundColor.isClear()) ++n.parts, own = s.bounds;
        if (contents) {
            ++n.parts;
            n.contentsRect = contentsDestination(s, layer.contentsGravity(), *contents);
            own = unite(own, layer.masksToBounds() ? intersect(n.contentsRect, s.bounds) : n.contentsRect);
        }
        if (n.drawn) ++n.parts, own = unite(own, s.bounds);
        if (s.borderWidth > 0 && s.borderColor.alpha > 0) ++n.parts, own = unite(own, s.bounds);
        n.box = own.isEmpty() ? Rect() : roundOut(deviceBox(n.m, own));

        Hasher h;
        h.add(context).add(n.m).add(s.opacity).add(s.bounds).add(s.backgroundColor).add(s.cornerRadius);
        h.add(s.borderWidth).add(s.borderColor).add(contents.get()).add(s.contentsRect);
        h.add(static_cast<uint64_t>(layer.contentsGravity())).add(layer.contentsRevision());
        h.add(static_cast<uint64_t>(n.drawn)).add(static_cast<uint64_t>(layer.masksToBounds()));
        if (contents) {
            const ImageCapInsets& caps = contents->capInsets();
            h.add(caps.top).add(caps.left).add(caps.bottom).add(caps.right);
        }

        // The mask, placed in this layer's bounds.
        uint64_t childContext = Hasher().add(context).add(s.opacity).value;
        if (const LayerRef& mask = layer.mask()) {
            n.mask = std::make_unique<Node>();
            Builder maskBuilder{tree, nullptr};
            if (!maskBuilder.build(*mask, n.m, &s, 0, false, *n.mask)) n.mask->subtree = Rect();
            h.add(n.mask->tree);
            childContext = Hasher().add(childContext).add(n.mask->tree).value;
        }
        if (layer.masksToBounds()) {
            childContext = Hasher().add(childContext).add(n.m).add(s.bounds).add(s.cornerRadius).value;
        }

        // Sublayers, in zPosition order (stable).
        std::vector<Layer*> sublayers;
        sublayers.reserve(layer.sublayers().size());
        bool zOrdered = false;
        for (const LayerRef& sublayer : layer.sublayers()) {
            if (!sublayer) continue;
            sublayers.push_back(sublayer.get());
            zOrdered = zOrdered || sublayer->zPosition() != 0;
        }
        if (zOrdered) {
            std::stable_sort(sublayers.begin(), sublayers.end(), [&](Layer* a, Layer* b) {
                return a->state(tree).zPosition < b->state(tree).zPosition;
            });
        }
        n.children.reserve(sublayers.size());
        Rect subtree = n.box;
        Hasher treeHash;
        for (Layer* sublayer : sublayers) {
            n.children.emplace_back();
            if (!build(*sublayer, n.m, &s, childContext, false, n.children.back())) {
                n.children.pop_back();
                continue;
            }
            subtree = unite(subtree, n.children.back().subtree);
            treeHash.add(n.children.back().tree);
        }
        if (layer.masksToBounds()) subtree = intersect(subtree, roundOut(deviceBox(n.m, s.bounds)));
        if (n.mask) subtree = intersect(subtree, n.mask->subtree);

        n.shadow = hasShadow(s) && !subtree.isEmpty();
        if (n.shadow) {
            // The shadow follows the whole subtree's alpha, so it changes with it.
            const auto& path = layer.shadowPath();
            Rect shape = path ? roundOut(deviceBox(n.m, path->first)) : subtree;
            const double ox = n.m.xx * s.shadowOffset.width + n.m.xy * s.shadowOffset.height;
            const double oy = n.m.yx * s.shadowOffset.width + n.m.yy * s.shadowOffset.height;
            const double spread = 3.0 * shadowBlurRadius(n) + 2;
            const Rect shadowBox = shape.offsetBy(ox, oy).insetBy(-spread, -spread);
            n.box = unite(n.box, shadowBox);
            subtree = unite(subtree, shadowBox);
            h.add(treeHash.value).add(s.shadowColor).add(s.shadowOpacity).add(s.shadowRadius);
            h.add(s.shadowOffset.width).add(s.shadowOffset.height);
            if (path) h.add(path->first).add(path->second);
        }
        n.subtree = subtree;
        n.sig = h.value;
        n.tree = Hasher().add(n.sig).add(treeHash.value).value;
        return true;
    }
};

// --- Painting ---

// Box blur, three passes each way: close enough to a gaussian for shadows.
void blurAlpha(cairo_surface_t* surface, int radius) {
    if (radius <= 0) return;
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> line(static_cast<size_t>(std::max(w, h)));
    const int window = 2 * radius + 1;
    auto pass = [&](unsigned char* start, int count, int step) {
        for (int i = 0; i < count; ++i) line[static_cast<size_t>(i)] = start[static_cast<ptrdiff_t>(i) * step];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < count) ? line[static_cast<size_t>(i)] : 0;
        for (int i = 0; i < count; ++i) {
            start[static_cast<ptrdiff_t>(i) * step] = static_cast<unsigned char>(sum / window);
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[static_cast<size_t>(out)];
            if (in < count) sum += line[static_cast<size_t>(in)];
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) pass(data + static_cast<ptrdiff_t>(y) * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(data + x, h, stride);
    }
    cairo_surface_mark_dirty(surface);
}

}  // namespace

// What a frame keeps for the next, outside the anonymous namespace: the
// renderer's Impl holds them, and a type with linkage may not hold types
// without it.
struct ContentCacheEntry {
    std::weak_ptr<Layer> layer;
    cairo_surface_t* surface = nullptr;
    uint64_t revision = 0;
    int width = 0, height = 0;
    uint64_t frame = 0;
};

// A whole picture as a rotated or scaled layer shows it: sampled once through
// its device matrix (bilinear, edges faded over half a pixel) into a picture of
// device pixels, which later frames copy at whole-pixel offsets. Keyed by the
// source picture (held, so its address cannot be reused meanwhile) and the
// matrix less its whole-pixel translation.
struct TransformedEntry {
    std::weak_ptr<Layer> layer;
    cairo_surface_t* source = nullptr;  // referenced
    cairo_surface_t* surface = nullptr;
    cairo_matrix_t matrix{};  // picture pixels -> pixels of `surface`
    uint64_t frame = 0;

    void release() {
        if (source) cairo_surface_destroy(source);
        if (surface) cairo_surface_destroy(surface);
        source = surface = nullptr;
    }
};

struct TransformedKey {
    const Layer* layer;
    int part;  // 0: contents image, 1: content painted by code
    bool operator==(const TransformedKey& o) const { return layer == o.layer && part == o.part; }
};

struct TransformedKeyHash {
    size_t operator()(const TransformedKey& k) const {
        return std::hash<const void*>()(k.layer) ^ static_cast<size_t>(k.part);
    }
};

using TransformedCache = std::unordered_map<TransformedKey, TransformedEntry, TransformedKeyHash>;

// Larger pictures are sampled every frame rather than kept.
constexpr double kMaxTransformedPixels = 1024.0 * 1024.0;

struct Record {
    Rect box;
    uint64_t sig = 0;
    size_t rank = 0;
    cairo_matrix_t m{};
    bool moved = false;        // the matrix differed from the frame before
    bool sampledFast = false;  // painted with the moving-picture filter
};

namespace {

struct Painter {
    cairo_t* cr;
    const std::vector<Rect>* damage = nullptr;  // null: everything
    std::unordered_map<const Layer*, ContentCacheEntry>* cache = nullptr;
    uint64_t frame = 0;
    size_t drawnCount = 0;
    // The compositor's own frames (null when drawing into a caller's context):
    // tilted pictures at rest come from here; moving ones are marked in records.
    TransformedCache* transformed = nullptr;
    std::unordered_map<const Layer*, Record>* records = nullptr;
    size_t sampledFastCount = 0;

    // A whole picture (its pixels) into dest (bounds space of n). A picture
    // that only moves by whole pixels is copied; one that is rotated or
    // shrunk is copied from the layer's transformed picture while the layer
    // rests, and sampled afresh with the nearest pixel, inside smooth edges,
    // while it moves (the next frame at rest repaints it in full quality).
    void paintWholePicture(Node& n, cairo_surface_t* surface, const Rect& dest, double alpha, int part) {
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        const Rect source(0, 0, width, height);
        if (!transformed || width <= 0 || height <= 0 || dest.size.width == 0 || dest.size.height == 0 ||
            alpha <= 0) {
            paintSurface(cr, surface, source, dest, alpha);
            return;
        }
        cairo_matrix_t toDevice;
        cairo_matrix_init_translate(&toDevice, dest.origin.x, dest.origin.y);
        cairo_matrix_scale(&toDevice, dest.size.width / width, dest.size.height / height);
        cairo_matrix_multiply(&toDevice, &toDevice, &n.m);
        const Rect box = roundOut(deviceBox(toDevice, source));
        if (isPixelAligned(toDevice) || enlarges(toDevice) || area(box) > kMaxTransformedPixels) {
            paintSurface(cr, surface, source, dest, alpha);
            return;
        }
        cairo_matrix_t local = toDevice;
        local.x0 -= box.origin.x;
        local.y0 -= box.origin.y;
        TransformedEntry& entry = (*transformed)[TransformedKey{n.layer, part}];
        const int boxWidth = static_cast<int>(box.size.width), boxHeight = static_cast<int>(box.size.height);
        // The picture only grows: a card turning through angles needs boxes of
        // varying sizes, and a fresh surface each frame would cost more than
        // sampling it.
        if (!entry.surface || cairo_image_surface_get_width(entry.surface) < boxWidth ||
            cairo_image_surface_get_height(entry.surface) < boxHeight) {
            const int keepWidth = entry.surface ? cairo_image_surface_get_width(entry.surface) : 0;
            const int keepHeight = entry.surface ? cairo_image_surface_get_height(entry.surface) : 0;
            entry.release();
            entry.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(keepWidth, boxWidth),
                                                       std::max(keepHeight, boxHeight));
        }
        entry.layer = n.layer->weak_from_this();
        if (n.moving) {
            // Sampled afresh every frame, so it is kept for no later frame.
            if (entry.source) cairo_surface_destroy(entry.source);
            entry.source = nullptr;
            if (!sampleNearestWithSmoothEdges(surface, local, entry.surface, boxWidth, boxHeight)) {
                paintSurface(cr, surface, source, dest, alpha);
                return;
            }
            if (records) (*records)[n.layer].sampledFast = true;
            ++sampledFastCount;
        } else if (entry.source != surface || std::memcmp(&entry.matrix, &local, sizeof local) != 0) {
            if (entry.source) cairo_surface_destroy(entry.source);
            entry.source = cairo_surface_reference(surface);
            entry.matrix = local;
            cairo_t* picture = cairo_create(entry.surface);
            cairo_rectangle(picture, 0, 0, boxWidth, boxHeight);
            cairo_clip(picture);
            cairo_set_operator(picture, CAIRO_OPERATOR_CLEAR);
            cairo_paint(picture);
            cairo_set_operator(picture, CAIRO_OPERATOR_OVER);
            cairo_set_matrix(picture, &local);
            cairo_set_source_surface(picture, surface, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(picture), CAIRO_FILTER_BILINEAR);
            cairo_paint(picture);
            cairo_destroy(picture);
            cairo_surface_flush(entry.surface);
        }
        cairo_save(cr);
        entry.frame = frame;
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, entry.surface, box.origin.x, box.origin.y);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        fillRectWithSource(cr, Rect(box.origin.x, box.origin.y, boxWidth, boxHeight), alpha);
        cairo_restore(cr);
    }

    bool inDamage(const Rect& box) const {
        if (!damage) return true;
        for (const Rect& d : *damage) {
            if (meets(box, d)) return true;
        }
        return false;
    }

    // Content painted by code: from the cache when its revision is current.
    void paintDrawnContent(Node& n, double alpha) {
        Layer& layer = *n.layer;
        const Rect b = n.s.bounds;
        if (b.size.width <= 0 || b.size.height <= 0) return;
        if (!cache) {
            cairo_save(cr);
            cairo_set_matrix(cr, &n.m);
            cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
            cairo_clip(cr);
            if (alpha < 1) cairo_push_group(cr);
            GraphicsContext context(cr, matrixScale(n.m));
            layer.drawInContext(context);
            if (alpha < 1) {
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, alpha);
            }
            cairo_restore(cr);
            return;
        }
        const double scale = std::max(1.0, std::ceil(matrixScale(n.m) * 2 - 1e-6) / 2);
        const int width = std::max(1, static_cast<int>(std::ceil(b.size.width * scale - 1e-6)));
        const int height = std::max(1, static_cast<int>(std::ceil(b.size.height * scale - 1e-6)));
        ContentCacheEntry& entry = (*cache)[&layer];
        if (!entry.surface || entry.layer.lock().get() != &layer || entry.revision != layer.contentsRevision() ||
            entry.width != width || entry.height != height) {
            if (entry.surface) cairo_surface_destroy(entry.surface);
            entry.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            cairo_t* content = cairo_create(entry.surface);
            cairo_scale(content, width / b.size.width, height / b.size.height);
            cairo_translate(content, -b.origin.x, -b.origin.y);
            GraphicsContext context(content, scale);
            layer.drawInContext(context);
            cairo_destroy(content);
            cairo_surface_flush(entry.surface);
            entry.layer = layer.weak_from_this();
            entry.revision = layer.contentsRevision();
            entry.width = width;
            entry.height = height;
            layer.clearNeedsDisplay();
        }
        entry.frame = frame;
        cairo_set_matrix(cr, &n.m);
        paintWholePicture(n, entry.surface, b, alpha, 1);
    }

    void paintOwn(Node& n, double alpha) {
        const LayerState& s = n.s;
        cairo_set_matrix(cr, &n.m);
        if (!s.backgroundColor.isClear()) {
            addRoundedRect(cr, s.bounds, s.cornerRadius);
            const Color& c = s.backgroundColor;
            cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
            cairo_fill(cr);
        }
        const bool clipToBounds = n.layer->masksToBounds();
        if (const ImageRef& contents = n.layer->contents()) {
            cairo_save(cr);
            if (clipToBounds) {
                addRoundedRect(cr, s.bounds, s.cornerRadius);
                cairo_clip(cr);
            }
            if (s.contentsRect == Rect(0, 0, 1, 1) && contents->capInsets().isZero()) {
                paintWholePicture(n, contents->surface(), n.contentsRect, alpha, 0);
            } else if (s.contentsRect == Rect(0, 0, 1, 1)) {
                paintImage(cr, *contents, n.contentsRect, alpha);
            } else {
                paintImagePart(cr, *contents, s.contentsRect, n.contentsRect, alpha);
            }
            cairo_restore(cr);
        }
        if (n.drawn) {
            cairo_save(cr);
            if (clipToBounds && s.cornerRadius > 0) {
                addRoundedRect(cr, s.bounds, s.cornerRadius);
                cairo_clip(cr);
            }
            paintDrawnContent(n, alpha);
            cairo_restore(cr);
        }
    }

    void paintBorder(Node& n, double alpha) {
        const LayerState& s = n.s;
        if (s.borderWidth <= 0 || s.borderColor.alpha <= 0) return;
        cairo_set_matrix(cr, &n.m);
        // Inside the bounds: the outer edge of the border is the layer's edge.
        const Rect inner = s.bounds.standardized().insetBy(s.borderWidth / 2, s.borderWidth / 2);
        if (inner.size.width < 0 || inner.size.height < 0) return;
        addRoundedRect(cr, inner, std::max(0.0, s.cornerRadius - s.borderWidth / 2));
        const Color& c = s.borderColor;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
        cairo_set_line_width(cr, s.borderWidth);
        cairo_stroke(cr);
    }

    void paintShadow(Node& n, cairo_pattern_t* content) {
        const LayerState& s = n.s;
        cairo_surface_t* groupSurface = nullptr;
        if (cairo_pattern_get_surface(content, &groupSurface) != CAIRO_STATUS_SUCCESS) return;
        double dx = 0, dy = 0;
        cairo_surface_get_device_offset(groupSurface, &dx, &dy);
        int width = 0, height = 0;
        if (cairo_surface_get_type(groupSurface) == CAIRO_SURFACE_TYPE_IMAGE) {
            width = cairo_image_surface_get_width(groupSurface);
            height = cairo_image_surface_get_height(groupSurface);
        } else {
            width = static_cast<int>(std::ceil(n.subtree.size.width));
            height = static_cast<int>(std::ceil(n.subtree.size.height));
            dx = -n.subtree.origin.x;
            dy = -n.subtree.origin.y;
        }
        if (width <= 0 || height <= 0) return;
        cairo_surface_t* alphaMask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_surface_set_device_offset(alphaMask, dx, dy);
        cairo_t* maskContext = cairo_create(alphaMask);
        if (const auto& path = n.layer->shadowPath()) {
            cairo_set_matrix(maskContext, &n.m);
            addRoundedRect(maskContext, path->first, path->second);
            cairo_set_source_rgba(maskContext, 0, 0, 0, 1);
            cairo_fill(maskContext);
        } else {
            cairo_set_source(maskContext, content);
            cairo_paint(maskContext);
        }
        cairo_destroy(maskContext);
        blurAlpha(alphaMask, shadowBlurRadius(n));
        const double ox = n.m.xx * s.shadowOffset.width + n.m.xy * s.shadowOffset.height;
        const double oy = n.m.yx * s.shadowOffset.width + n.m.yy * s.shadowOffset.height;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        const Color& c = s.shadowColor;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * std::min(1.0, s.shadowOpacity));
        cairo_mask_surface(cr, alphaMask, ox, oy);
        cairo_restore(cr);
        cairo_surface_destroy(alphaMask);
    }

    void paint(Node& n, bool checkDamage = true) {
        if (checkDamage && !inDamage(n.subtree)) return;
        if (n.subtree.isEmpty()) return;
        ++drawnCount;
        const LayerState& s = n.s;
        const bool group = n.mask || n.shadow || (s.opacity < 1 && n.parts + n.children.size() > 1);
        const double alpha = group ? 1.0 : s.opacity;
        if (group) {
            cairo_save(cr);
            if (n.shadow) {
                // The blur reads the whole subtree, so a frame that repaints a
                // part of it must still draw all of it into the group.
                cairo_reset_clip(cr);
                checkDamage = false;
            }
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, n.subtree.origin.x, n.subtree.origin.y, n.subtree.size.width, n.subtree.size.height);
            cairo_clip(cr);
            cairo_push_group(cr);
        }
        paintOwn(n, alpha);
        if (!n.children.empty()) {
            const bool clip = n.layer->masksToBounds();
            if (clip) {
                cairo_save(cr);
                cairo_set_matrix(cr, &n.m);
                addRoundedRect(cr, s.bounds, s.cornerRadius);
                cairo_clip(cr);
            }
            for (Node& child : n.children) paint(child, checkDamage);
            if (clip) cairo_restore(cr);
        }
        paintBorder(n, alpha);
        if (group) {
            cairo_pattern_t* content = cairo_pop_group(cr);
            if (n.mask) {
                cairo_push_group(cr);
                if (!n.mask->subtree.isEmpty()) paint(*n.mask, false);
                cairo_pattern_t* maskPattern = cairo_pop_group(cr);
                cairo_push_group(cr);
                cairo_set_source(cr, content);
                cairo_mask(cr, maskPattern);
                cairo_pattern_destroy(maskPattern);
                cairo_pattern_destroy(content);
                content = cairo_pop_group(cr);
            }
            if (n.shadow) {
                // Back to the clip in force (damage, masking ancestors).
                cairo_restore(cr);
                cairo_save(cr);
                paintShadow(n, content);
            }
            cairo_identity_matrix(cr);
            cairo_set_source(cr, content);
            if (s.opacity >= 1) {
                cairo_paint(cr);
            } else {
                cairo_paint_with_alpha(cr, s.opacity);
            }
            cairo_pattern_destroy(content);
            cairo_restore(cr);
        }
    }
};


// The pictures a frame paints as layer contents, masks' included, within the damage.
void collectPictures(const Node& n, const std::vector<Rect>& damage, std::vector<const Image*>& pictures) {
    bool shown = false;
    for (const Rect& d : damage) shown = shown || meets(n.subtree, d);
    if (!shown) return;
    if (const ImageRef& contents = n.layer->contents()) pictures.push_back(contents.get());
    if (n.mask) collectPictures(*n.mask, damage, pictures);
    for (const Node& child : n.children) collectPictures(child, damage, pictures);
}

// Merges overlapping damage rectangles, so the paint pass clips to few of them.
std::vector<Rect> mergeRects(std::vector<Rect> rects) {
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i) {
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const Rect u = rects[i].unionWith(rects[j]);
                // Join when they meet, or when joining wastes little.
                if (meets(rects[i], rects[j]) || area(u) <= 1.3 * (area(rects[i]) + area(rects[j]))) {
                    rects[i] = u;
                    rects.erase(rects.begin() + static_cast<ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    return rects;
}

}  // namespace

RenderSurface::RenderSurface(int pixelWidth, int pixelHeight)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, pixelWidth), std::max(1, pixelHeight))) {}

RenderSurface::~RenderSurface() { cairo_surface_destroy(surface_); }

int RenderSurface::pixelWidth() const { return cairo_image_surface_get_width(surface_); }

int RenderSurface::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

ImageRef RenderSurface::snapshot(double scale) const {
    cairo_surface_flush(surface_);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth(), pixelHeight());
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    ImageRef image = Image::withSurface(copy, scale);
    cairo_surface_destroy(copy);
    return image;
}

struct Renderer::Impl {
    std::unordered_map<const Layer*, Record> previous;
    std::unordered_map<const Layer*, ContentCacheEntry> contentCache;
    TransformedCache transformed;
    cairo_surface_t* target = nullptr;
    int width = 0, height = 0;
    double scale = 0;
    Color background;
    bool invalid = true;
    uint64_t frame = 0;
    bool sampledFast = false;  // the last frame drew some picture the fast way

    ~Impl() {
        for (auto& entry : contentCache) {
            if (entry.second.surface) cairo_surface_destroy(entry.second.surface);
        }
        for (auto& entry : transformed) entry.second.release();
    }

    // Drops cached content of layers that were not on screen lately (or are gone).
    void trimCache() {
        for (auto it = contentCache.begin(); it != contentCache.end();) {
            if (it->second.layer.expired() || frame - it->second.frame > 60) {
                if (it->second.surface) cairo_surface_destroy(it->second.surface);
                it = contentCache.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = transformed.begin(); it != transformed.end();) {
            if (it->second.layer.expired() || frame - it->second.frame > 60) {
                it->second.release();
                it = transformed.erase(it);
            } else {
                ++it;
            }
        }
    }
};

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {}
Renderer::~Renderer() = default;

void Renderer::invalidate() { impl_->invalid = true; }

bool Renderer::needsRestingFrame() const { return impl_->sampledFast; }

const RenderStats& Renderer::render(const std::vector<Layer*>& roots, cairo_surface_t* target, double scale,
                                    const Color& background, LayerTree tree) {
    Impl& impl = *impl_;
    stats_ = RenderStats();
    ++impl.frame;
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    const Rect targetRect(0, 0, width, height);

    // Pass 1: the frame's tree and draw order.
    std::vector<Node> nodes(roots.size());
    std::vector<Node*> order;
    std::vector<bool> present(roots.size(), false);
    cairo_matrix_t screen;
    cairo_matrix_init_scale(&screen, scale, scale);
    Builder builder{tree, &order};
    for (size_t i = 0; i < roots.size(); ++i) {
        if (roots[i]) present[i] = builder.build(*roots[i], screen, nullptr, 0, false, nodes[i]);
    }
    stats_.layers = order.size();
    // Content of layers still on screen stays cached, painted this frame or not.
    for (Node* n : order) {
        if (!n->drawn) continue;
        if (auto it = impl.contentCache.find(n->layer); it != impl.contentCache.end()) it->second.frame = impl.frame;
    }

    std::unordered_map<const Layer*, Record> current;
    current.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        Node& n = *order[i];
        // One step (a card laid down) is drawn in full quality; only a layer
        // that keeps moving frame after frame is drawn the fast way.
        if (auto it = impl.previous.find(n.layer); it != impl.previous.end()) {
            n.moved = std::memcmp(&it->second.m, &n.m, sizeof n.m) != 0;
            n.moving = n.moved && it->second.moved;
        }
        current[n.layer] = Record{n.box, n.sig, i, n.m, n.moved, false};
    }

    const bool full = impl.invalid || impl.target != target || impl.width != width || impl.height != height ||
                      impl.scale != scale || !(impl.background == background);
    std::vector<Rect> damage;
    if (!full) {
        // Ranks among the layers in both frames: a changed rank is a change of
        // stacking order, which repaints the layer where it was and where it is.
        std::vector<const Layer*> common;
        for (Node* n : order) {
            if (impl.previous.count(n->layer)) common.push_back(n->layer);
        }
        std::vector<std::pair<size_t, const Layer*>> oldOrder;
        oldOrder.reserve(common.size());
        for (const Layer* layer : common) oldOrder.emplace_back(impl.previous[layer].rank, layer);
        std::sort(oldOrder.begin(), oldOrder.end());
        std::unordered_map<const Layer*, size_t> oldRank;
        for (size_t i = 0; i < oldOrder.size(); ++i) oldRank[oldOrder[i].second] = i;

        for (size_t i = 0; i < common.size(); ++i) {
            const Record& before = impl.previous[common[i]];
            const Record& now = current[common[i]];
            if (before.sig != now.sig || !(before.box == now.box) || oldRank[common[i]] != i) {
                if (!before.box.isEmpty()) damage.push_back(before.box);
                if (!now.box.isEmpty()) damage.push_back(now.box);
            } else if (before.sampledFast && !now.box.isEmpty()) {
                // Come to rest: drawn again in full quality.
                damage.push_back(now.box);
            }
        }
        for (const auto& [layer, record] : current) {
            if (!impl.previous.count(layer) && !record.box.isEmpty()) damage.push_back(record.box);
        }
        for (const auto& [layer, record] : impl.previous) {
            if (!current.count(layer) && !record.box.isEmpty()) damage.push_back(record.box);
        }
        for (Rect& d : damage) d = intersect(d, targetRect);
        damage.erase(std::remove_if(damage.begin(), damage.end(), [](const Rect& r) { return r.isEmpty(); }),
                     damage.end());
        damage = mergeRects(std::move(damage));
    }
    double damagedArea = 0;
    for (const Rect& d : damage) damagedArea += area(d);
    const bool repaintAll = full || damagedArea > 0.6 * width * height;

    impl.previous = std::move(current);
    impl.target = target;
    impl.width = width;
    impl.height = height;
    impl.scale = scale;
    impl.background = background;
    impl.invalid = false;

    if (!repaintAll && damage.empty()) {
        impl.sampledFast = false;
        impl.trimCache();
        return stats_;
    }
    if (repaintAll) damage = {targetRect};

    // A screen's first frame shows many pictures not decoded yet: decoded
    // side by side first rather than one after the other while painting.
    std::vector<const Image*> pictures;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (present[i]) collectPictures(nodes[i], damage, pictures);
    Image::decodeTogether(pictures);

    // Pass 2: paint.
    cairo_surface_flush(target);
    cairo_t* cr = cairo_create(target);
    if (!repaintAll) {
        for (const Rect& d : damage) cairo_rectangle(cr, d.origin.x, d.origin.y, d.size.width, d.size.height);
        cairo_clip(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, background.red, background.green, background.blue, background.alpha);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Also a whole frame passes the damage (the target's rectangle): what
    // lies wholly off the target, a screen sliding in, is not painted.
    Painter painter{cr, &damage, &impl.contentCache, impl.frame, 0, &impl.transformed,
                    &impl.previous};
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (present[i]) painter.paint(nodes[i]);
    }
    cairo_destroy(cr);
    cairo_surface_flush(target);
    impl.trimCache();

    impl.sampledFast = painter.sampledFastCount > 0;
    stats_.layersDrawn = painter.drawnCount;
    stats_.fullRedraw = repaintAll;
    stats_.damage = damage;
    return stats_;
}

void Renderer::renderLayerInContext(Layer& layer, GraphicsContext& context, LayerTree tree) {
    cairo_t* cr = context.cairo();
    cairo_matrix_t base;
    cairo_get_matrix(cr, &base);
    Node root;
    Builder builder{tree, nullptr};
    if (!builder.build(layer, base, nullptr, 0, true, root)) return;
    cairo_save(cr);
    Painter painter{cr, nullptr, nullptr, 0, 0};
    painter.paint(root, false);
    cairo_restore(cr);
}

ImageRef imageOfLayer(Layer& layer, double scale, bool opaque, LayerTree tree) {
    const Rect bounds = layer.state(tree).bounds;
    return Image::draw(bounds.size, scale, opaque,
                       [&](GraphicsContext& context) { Renderer::renderLayerInContext(layer, context, tree); });
}

ImageRef imageOfView(View& view, double scale, bool opaque, LayerTree tree) {
    view.layoutIfNeeded();
    if (scale <= 0) scale = Screen::mainScreen().scale();
    return imageOfLayer(*view.layer(), scale, opaque, tree);
}

}  // namespace platform::ui::render
