#include "render/lyrics_layer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/file_identity.h"
#include "models/lyrics_band.h"
#include "raster/composite.h"
#include "raster/text.h"
#include "raster/unicode.h"
#include "render/kept_pixels.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::Rgba;

// One row of a line: its text and where it begins in the line's text.
struct Row {
    std::string text;
    std::size_t begin = 0;
};

// The line in one or two rows, each within `max_width` at the returned font.
struct Rows {
    FontPtr font;
    std::vector<Row> rows;
};

// Splits at the line break opportunity nearest the middle (after a space, between ideographs; never
// inside a word or a character); a line without one stays whole.
std::vector<Row> _two_rows(const std::string& text) {
    std::size_t best = 0;
    for (const std::size_t at : raster::line_break_offsets(text))
        if (best == 0 || std::abs(double(at) - double(text.size()) / 2) < std::abs(double(best) - double(text.size()) / 2))
            best = at;
    if (best == 0) return {{text, 0}};
    const std::string_view first = raster::trim_white_space(std::string_view(text).substr(0, best));
    return {{std::string(first), std::size_t(first.data() - text.data())}, {text.substr(best), best}};
}

Rows _fit(const std::string& text, std::string_view mode, int size, double max_width) {
    const int min_size = std::max(10, size * 2 / 3);
    auto [font, fitted] = _fit_display_font(text, mode, size, max_width, min_size);
    if (font->advance(text) <= max_width) return {font, {{text, 0}}};
    const std::vector<Row> rows = _two_rows(text);
    // One size for both rows: the largest at which each fits.
    int row_size = size;
    for (const Row& row : rows) row_size = std::min(row_size, _fit_display_font(row.text, mode, size, max_width, 4).second);
    return {_display_font(mode, row_size), rows};
}

double _fade(const models::LyricLine& line, double t) {
    const double in = std::clamp((t - line.start) / LYRICS_FADE_SECONDS, 0.0, 1.0);
    const double out = std::clamp((line.end - t) / LYRICS_FADE_SECONDS, 0.0, 1.0);
    return std::min(in, out);
}

std::uint8_t _alpha(double share) {
    return std::uint8_t(std::lround(std::clamp(share, 0.0, 1.0) * 255));
}

// How many bytes of the line's text are sung at `t`: the words whose time has come (word texts make up
// the line's text); nullopt for a line without word times.
std::optional<std::size_t> _sung_bytes(const models::LyricLine& line, double t) {
    if (line.words.empty()) return std::nullopt;
    std::size_t bytes = 0;
    for (const models::LyricWord& word : line.words) {
        if (word.start > t) break;
        bytes += word.text.size();
    }
    return bytes;
}

// One row centred on (cx, y), drawn whole so that it is shaped and ordered as one text. With word
// times the row is drawn dim, and its sung part (the first `sung` bytes; on the right in a
// right-to-left row) is taken from the same row drawn lit.
void _draw_row(raster::RgbaImage& layer, const raster::Font& font, double cx, double y, const std::string& row,
               std::optional<std::size_t> sung, raster::Rgb colour, double alpha, int stroke) {
    const Rgba outline{0, 0, 0, _alpha(0.85 * alpha)};
    const auto draw = [&](raster::RgbaImage& into, double share) {
        raster::draw_text(into, PointF{cx, y}, row, font, raster::with_alpha(colour, _alpha(share)), "mm", stroke, outline);
    };
    if (!sung || *sung >= row.size()) return draw(layer, alpha);
    draw(layer, 0.42 * alpha);
    if (*sung == 0) return;
    ScratchLayer lit(layer.width(), layer.height());
    draw(*lit, alpha);
    const double width = font.advance(row), lit_width = font.advance(std::string_view(row).substr(0, *sung));
    const raster::BoxI ink = lit->dirty();
    const bool rtl = raster::is_right_to_left(row);
    const int x0 = rtl ? int(std::lround(cx + width / 2 - lit_width)) : ink.x0;
    const int x1 = rtl ? ink.x1 : int(std::lround(cx - width / 2 + lit_width)) - 1;
    for (int py = std::max(0, ink.y0); py <= std::min(layer.height() - 1, ink.y1); ++py)
        for (int px = std::max(0, x0); px <= std::min(layer.width() - 1, x1); ++px)
            if (lit->at(px, py).a != 0) layer.at(px, py) = lit->at(px, py);
    layer.mark_tiles({x0, ink.y0, x1, ink.y1});
}

// The sung bytes of one row of the line.
std::optional<std::size_t> _sung_in_row(std::optional<std::size_t> sung, const Row& row) {
    if (!sung) return std::nullopt;
    return std::clamp(*sung, row.begin, row.begin + row.text.size()) - row.begin;
}

}  // namespace

std::shared_ptr<const models::Lyrics> load_lyrics_cached(const std::filesystem::path& file) {
    // Without a file there, the reader says why.
    const std::optional<files::FileIdentity> key = files::file_identity(file);
    if (!key) return std::make_shared<const models::Lyrics>(models::load_lyrics(file));
    static std::mutex mutex;
    static std::vector<std::pair<files::FileIdentity, std::shared_ptr<const models::Lyrics>>> cache;
    {
        const std::lock_guard lock(mutex);
        for (const auto& [known, lyrics] : cache)
            if (known == *key) return lyrics;
    }
    auto lyrics = std::make_shared<const models::Lyrics>(models::load_lyrics(file));
    const std::lock_guard lock(mutex);
    if (cache.size() >= 4) cache.erase(cache.begin());
    cache.emplace_back(*key, lyrics);
    return lyrics;
}

void draw_lyrics(raster::RgbImage& frame, const models::Project& project, const models::VisualizerPreset& preset,
                 double seconds) {
    const auto& options = project.effect_options;
    if (!project.lyrics_path || !models::effect_flag(options, "lyrics_enabled", true)) return;
    const std::shared_ptr<const models::Lyrics> lyrics = load_lyrics_cached(*project.lyrics_path);
    const double t = seconds - models::effect_number(options, "lyrics_offset", 0.0);
    // The line fading out, or else the one coming next, so that a line fades in on time.
    int current = models::line_at(*lyrics, t);
    if (current < 0) {
        const auto next = std::upper_bound(lyrics->lines.begin(), lyrics->lines.end(), t,
                                           [](double v, const models::LyricLine& l) { return v < l.start; });
        if (next == lyrics->lines.end()) return;
        current = int(next - lyrics->lines.begin());
    }
    const models::LyricLine& line = lyrics->lines[std::size_t(current)];
    const double alpha = _fade(line, t);

    const int w = frame.width(), h = frame.height();
    const double m = std::min(w, h);
    const std::string mode = models::effect_text(options, "title_font", "epic");
    const raster::Rgb colour = _hex_color(options, "title_color", preset.text);
    const models::LyricsBand band = models::lyrics_band(options, models::framing_for(options, w, h));
    const double max_width = band.width * w, cx = band.x * w;
    const int stroke = std::max(2, int(m / 480));

    const std::optional<std::size_t> sung = _sung_bytes(line, t);
    const models::LyricLine* const next =
        std::size_t(current) + 1 < lyrics->lines.size() ? &lyrics->lines[std::size_t(current) + 1] : nullptr;
    // A line looks the same from frame to frame but while it fades or a word comes: drawn once, composited.
    _KeyText key("lyrics");
    key.add(line.text).add(alpha).add(sung ? double(*sung) : -1.0).add(next ? next->text : std::string_view())
        .add(next ? 1.0 : 0.0).add(mode).add(colour).add(band.x).add(band.y).add(band.width);
    const auto kept = _kept_pixels(w, h, key.text(), [&](raster::RgbaImage& layer) {
        double y = band.y * h;
        if (alpha > 0) {
            const Rows rows = _fit(line.text, mode, std::max(14, int(0.05 * m)), max_width - 2 * stroke);
            const double row_height = 1.15 * (rows.font->ascender() - rows.font->descender());
            for (const Row& row : rows.rows) {
                _draw_row(layer, *rows.font, cx, y, row.text, _sung_in_row(sung, row), colour, alpha, stroke);
                y += row_height;
            }
            y += 0.1 * row_height;
        } else {
            y += 1.25 * 0.05 * m;
        }
        if (next) {
            // Faint, and with the line above it.
            const double next_alpha = 0.45 * alpha;
            if (next_alpha > 0) {
                const Rows rows = _fit(next->text, mode, std::max(11, int(0.034 * m)), max_width - 2 * stroke);
                const double row_height = 1.15 * (rows.font->ascender() - rows.font->descender());
                y += 0.5 * row_height;
                for (const Row& row : rows.rows) {
                    _draw_row(layer, *rows.font, cx, y, row.text, std::nullopt, colour, next_alpha, stroke);
                    y += row_height;
                }
            }
        }
    });
    if (!kept->box.empty()) raster::alpha_composite(frame, kept->pixels, kept->box.x0, kept->box.y0);
}

}  // namespace tarvik::render
