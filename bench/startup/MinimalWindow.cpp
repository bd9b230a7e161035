// The baseline of the app's first frame: the least a program does to show a
// window of the game's size with text in the game's fonts. It opens a
// 640 × 1136 SDL window with a renderer, draws a line of text in each of the
// game's two faces with cairo and pango, shows the frame, and reports the
// seconds since the benchmark's clock reading before its start and its peak
// memory as the app does (VNH_FIRST_FRAME_SINCE; "first frame after S s, peak
// memory N kB").
#include <SDL.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void drawText(cairo_t* cr, const char* font, const char* text, double y) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text, -1);
    cairo_move_to(cr, 40, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(description);
    g_object_unref(layout);
}

}  // namespace

int main() {
    const char* since = std::getenv("VNH_FIRST_FRAME_SINCE");
    const double start = since ? std::atof(since) : monotonicSeconds();
    constexpr int kWidth = 640, kHeight = 1136;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                        kWidth, kHeight)
                                    : nullptr;
    if (!texture) return 1;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.35, 0.25);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.95, 0.9, 0.8);
    // The game font (a condensed bold serif) and the system font.
    drawText(cr, "DejaVu Serif Condensed Bold 56px", "New Game", 400);
    drawText(cr, "Liberation Sans 28px", "Expeditions", 500);
    cairo_surface_flush(surface);
    SDL_UpdateTexture(texture, nullptr, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface));
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);

    const double seconds = monotonicSeconds() - start;
    long peak = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
        std::fclose(status);
    }
    std::printf("first frame after %.6f s, peak memory %ld kB\n", seconds, peak);
    std::fflush(stdout);
    std::_Exit(0);
}
