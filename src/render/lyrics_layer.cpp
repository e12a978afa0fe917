#include "render/lyrics_layer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_identity.h"
#include "raster/composite.h"
#include "raster/text.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::Rgba;

// Share of the frame's width the lyrics may take; what is wider wraps or shrinks.
constexpr double SAFE_WIDTH = 0.86;

// Where the band's first line sits, as a share of the height: under the centre pieces and above the
// row of titles, time and progress line that the layouts keep in the bottom seventh (in portrait,
// under the tall centre and above the progress line).
double _band_centre(int w, int h) {
    if (h > w) return 0.74;
    if (h == w) return 0.72;
    return 0.68;
}

// The line in one or two rows, each within `max_width` at the returned font.
struct Rows {
    FontPtr font;
    std::vector<std::string> rows;
};

// Splits at the space nearest the middle; a line without spaces stays whole.
std::vector<std::string> _two_rows(const std::string& text) {
    std::size_t best = std::string::npos;
    for (std::size_t i = text.find(' '); i != std::string::npos; i = text.find(' ', i + 1))
        if (best == std::string::npos ||
            std::abs(double(i) - double(text.size()) / 2) < std::abs(double(best) - double(text.size()) / 2))
            best = i;
    if (best == std::string::npos) return {text};
    return {text.substr(0, best), text.substr(best + 1)};
}

Rows _fit(const std::string& text, std::string_view mode, int size, double max_width) {
    const int min_size = std::max(10, size * 2 / 3);
    auto [font, fitted] = _fit_display_font(text, mode, size, max_width, min_size);
    if (font->advance(text) <= max_width) return {font, {text}};
    const std::vector<std::string> rows = _two_rows(text);
    // One size for both rows: the largest at which each fits.
    int row_size = size;
    for (const std::string& row : rows) row_size = std::min(row_size, _fit_display_font(row, mode, size, max_width, 4).second);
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

// One row centred on (cx, y); with word times the words still to come are dim and the sung ones lit.
void _draw_row(raster::RgbaImage& layer, const raster::Font& font, double cx, double y, const std::string& row,
               const std::vector<const models::LyricWord*>& words, double t, raster::Rgb colour, double alpha,
               int stroke) {
    const Rgba outline{0, 0, 0, _alpha(0.85 * alpha)};
    if (words.empty()) {
        raster::draw_text(layer, PointF{cx, y}, row, font, raster::with_alpha(colour, _alpha(alpha)), "mm", stroke, outline);
        return;
    }
    double width = 0;
    for (const models::LyricWord* word : words) width += font.advance(word->text);
    double x = cx - width / 2;
    for (const models::LyricWord* word : words) {
        const bool sung = word->start <= t;
        raster::draw_text(layer, PointF{x, y}, word->text, font,
                          raster::with_alpha(colour, _alpha(sung ? alpha : 0.42 * alpha)),
                          "lm", stroke, outline);
        x += font.advance(word->text);
    }
}

// A line's words in the rows `_fit` made of its text (rows split at a space between words).
std::vector<std::vector<const models::LyricWord*>> _row_words(const models::LyricLine& line, const Rows& rows) {
    std::vector<std::vector<const models::LyricWord*>> out(rows.rows.size());
    if (line.words.empty()) return out;
    std::size_t used = 0, row = 0;
    for (const models::LyricWord& word : line.words) {
        if (row + 1 < rows.rows.size() && used >= rows.rows[row].size()) ++row, used = 0;
        out[row].push_back(&word);
        used += word.text.size();
    }
    return out;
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
    const double max_width = SAFE_WIDTH * w;
    const int stroke = std::max(2, int(m / 480));

    ScratchLayer layer(w, h);
    double y = _band_centre(w, h) * h;
    if (alpha > 0) {
        const Rows rows = _fit(line.text, mode, std::max(14, int(0.05 * m)), max_width - 2 * stroke);
        const auto words = _row_words(line, rows);
        const double row_height = 1.15 * (rows.font->ascender() - rows.font->descender());
        for (std::size_t r = 0; r < rows.rows.size(); ++r, y += row_height)
            _draw_row(*layer, *rows.font, w / 2.0, y, rows.rows[r], words[r], t, colour, alpha, stroke);
        y += 0.1 * row_height;
    } else {
        y += 1.25 * 0.05 * m;
    }
    if (std::size_t(current) + 1 < lyrics->lines.size()) {
        const models::LyricLine& next = lyrics->lines[std::size_t(current) + 1];
        // Faint, and with the line above it.
        const double next_alpha = 0.45 * alpha;
        if (next_alpha > 0) {
            const Rows rows = _fit(next.text, mode, std::max(11, int(0.034 * m)), max_width - 2 * stroke);
            const double row_height = 1.15 * (rows.font->ascender() - rows.font->descender());
            y += 0.5 * row_height;
            for (const std::string& row : rows.rows) {
                _draw_row(*layer, *rows.font, w / 2.0, y, row, {}, t, colour, next_alpha, stroke);
                y += row_height;
            }
        }
    }
    raster::alpha_composite(frame, *layer);
}

}  // namespace tarvik::render
