/*
 * Draws digits as anti-aliased pen strokes on a light background and hands out the picture with an
 * id. CheckOptions guards the sizes when a DigitCaptcha is built, so Render can rely on them.
 * Render takes each glyph's polylines from Font, slants, turns and moves them into a cell of the
 * image, and passes them to DrawStrokes, which colours pixels by their distance to the nearest
 * segment. One Random is passed along through a whole drawing, and Issue ties generating, encoding
 * and storing together.
 */
#include "platform/captcha/digits.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/captcha/store.h"

namespace captcha {

namespace {

// --- random source ------------------------------------------------------------------------------------------
// Bytes from the CSPRNG, fetched in blocks.
class Random {
public:
    // The position starts at the end of the buffer, so the first call fetches a block. It is reset
    // only after a successful fetch, so a failure throws without handing out old bytes, and the
    // next call tries again.
    std::uint8_t Byte() {
        if (pos_ == buf_.size()) {
            if (RAND_bytes(buf_.data(), static_cast<int>(buf_.size())) != 1)
                throw CaptchaError("the random source failed");
            pos_ = 0;
        }
        return buf_[pos_++];
    }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return v;
    }
    // Uniform in [0, n), n > 0, without modulo bias.
    std::uint32_t Below(std::uint32_t n) {
        const std::uint64_t range = std::uint64_t{1} << 32;
        // Values at or above the largest multiple of n are drawn again. For n = 10 the range
        // 4294967296 leaves a remainder of 6, so the limit is 4294967290 and the top six values
        // are rejected; otherwise 0 to 5 would come up slightly more often.
        const std::uint64_t limit = range - range % n;
        for (;;) {
            const std::uint32_t v = U32();
            if (v < limit) return v % n;
        }
    }
    // Uniform in [lo, hi).
    double Between(double lo, double hi) { return lo + (hi - lo) * (U32() / 4294967296.0); }

private:
    std::array<std::uint8_t, 256> buf_{};
    std::size_t pos_ = buf_.size();
};

// --- the stroke font ------------------------------------------------------------------------------------------
// Each digit is a set of polylines in a unit box (x right, y down); the box is drawn 0.6 times as wide as high.
struct Pt {
    double x, y;
};
using Stroke = std::vector<Pt>;
using Glyph = std::vector<Stroke>;

// Points of an ellipse arc from angle `from` to `to` (degrees; 0 = right, 90 = down).
Stroke Arc(double cx, double cy, double rx, double ry, double from, double to, int steps = 18) {
    // Gives steps + 1 points, both ends included. When `from` is greater than `to` the arc runs
    // the other way round, as in the tail of the 6. Angles may pass 360 to cross the right-hand
    // side without a break.
    Stroke s;
    for (int i = 0; i <= steps; ++i) {
        const double t = (from + (to - from) * i / steps) * std::numbers::pi / 180.0;
        s.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
    }
    return s;
}

// Carries the polyline on from the last point of `s`, so a straight line joins the arc to the
// first added point without lifting the pen.
Stroke Then(Stroke s, std::initializer_list<Pt> more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

// The counterpart of Then: the straight part comes first and is joined to the start of `s`.
Stroke After(std::initializer_list<Pt> first, const Stroke& s) {
    Stroke out(first);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// A half turn about the centre of the unit box, which makes a 9 out of the 6.
Glyph Turned(const Glyph& g) {
    Glyph out = g;
    for (auto& s : out)
        for (auto& p : s) p = {1.0 - p.x, 1.0 - p.y};
    return out;
}

const std::array<Glyph, 10>& Font() {
    // Built once on first use; the language makes that initialisation safe between threads, and
    // the glyphs are only read afterwards.
    static const std::array<Glyph, 10> font = [] {
        std::array<Glyph, 10> f;
        f[0] = {Arc(0.5, 0.5, 0.48, 0.5, 0, 360, 32)};
        f[1] = {{{0.2, 0.22}, {0.58, 0.0}, {0.58, 1.0}}, {{0.22, 1.0}, {0.92, 1.0}}};
        // The arc starts at the left, passes over the top (270) and ends at 385, that is 25
        // degrees below the right; the added points then draw the diagonal and the base line.
        f[2] = {Then(Arc(0.5, 0.27, 0.46, 0.27, 190, 385, 20), {{0.02, 1.0}, {1.0, 1.0}})};
        f[3] = {Arc(0.48, 0.25, 0.42, 0.25, 205, 450, 20), Arc(0.5, 0.74, 0.48, 0.26, 270, 515, 20)};
        f[4] = {{{0.72, 1.0}, {0.72, 0.0}, {0.0, 0.7}, {1.0, 0.7}}};
        f[5] = {After({{0.92, 0.0}, {0.16, 0.0}, {0.11, 0.49}}, Arc(0.5, 0.68, 0.47, 0.32, 220, 515, 20))};
        f[6] = {Arc(0.5, 0.7, 0.46, 0.3, 0, 360, 28), Arc(0.62, 0.7, 0.57, 0.7, 265, 180, 14)};
        f[7] = {{{0.0, 0.0}, {1.0, 0.0}, {0.35, 1.0}}};
        f[8] = {Arc(0.5, 0.25, 0.38, 0.25, 0, 360, 26), Arc(0.5, 0.73, 0.47, 0.27, 0, 360, 28)};
        // Must follow the assignment of f[6], which it reads.
        f[9] = Turned(f[6]);
        return f;
    }();
    return font;
}

// --- drawing --------------------------------------------------------------------------------------------------
struct Colour {
    double r, g, b;
};

// Moves a pixel towards `c` by the share `alpha`: 240 with a colour of 40 and alpha 0.25 becomes
// 190. The coordinates are not checked here, so callers must clip to the image first.
void Blend(Image& img, int x, int y, const Colour& c, double alpha) {
    if (alpha <= 0) return;
    if (alpha > 1) alpha = 1;
    std::uint8_t* px = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
    px[0] = static_cast<std::uint8_t>(std::lround(px[0] + (c.r - px[0]) * alpha));
    px[1] = static_cast<std::uint8_t>(std::lround(px[1] + (c.g - px[1]) * alpha));
    px[2] = static_cast<std::uint8_t>(std::lround(px[2] + (c.b - px[2]) * alpha));
}

// Start point, direction and squared length, worked out once per segment because Distance needs
// them for many pixels.
struct Segment {
    double ax, ay, dx, dy, len2;
};

// Distance from (px, py) to the nearest of the segments listed in `near`.
double Distance(const std::vector<Segment>& segs, const std::vector<std::size_t>& near, double px, double py) {
    double best = 1e300;
    for (std::size_t k : near) {
        const Segment& s = segs[k];
        const double wx = px - s.ax, wy = py - s.ay;
        // The projection of the pixel onto the line, as a fraction of the segment. A segment of
        // zero length counts as its start point, which avoids dividing by zero. Clamping to 0..1
        // measures from the end points beyond the ends, and this gives the pen its round caps.
        double t = s.len2 > 0 ? (wx * s.dx + wy * s.dy) / s.len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = wx - t * s.dx, ey = wy - t * s.dy;
        // Squares are compared, so one root after the loop is enough.
        best = std::min(best, ex * ex + ey * ey);
    }
    return std::sqrt(best);
}

// Strokes already placed in image coordinates, drawn with a round pen of `width` pixels, anti-aliased.
void DrawStrokes(Image& img, const std::vector<Stroke>& strokes, double width, const Colour& colour) {
    const double half = width / 2;
    const double reach = half + 1;  // beyond this a pixel gets no ink from a segment
    std::vector<Segment> segs;
    std::vector<std::pair<double, double>> spans;  // each segment's rows, widened by the pen
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& s : strokes) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            x0 = std::min(x0, s[i].x), y0 = std::min(y0, s[i].y);
            x1 = std::max(x1, s[i].x), y1 = std::max(y1, s[i].y);
            if (i + 1 < s.size()) {
                const double dx = s[i + 1].x - s[i].x, dy = s[i + 1].y - s[i].y;
                segs.push_back({s[i].x, s[i].y, dx, dy, dx * dx + dy * dy});
                spans.emplace_back(std::min(s[i].y, s[i + 1].y) - reach, std::max(s[i].y, s[i + 1].y) + reach);
            }
        }
    }
    // Bounding box of all strokes plus the pen, clipped to the image; this clipping is what keeps
    // Blend inside the pixel buffer.
    const int left = std::max(0, static_cast<int>(std::floor(x0 - reach)));
    const int top = std::max(0, static_cast<int>(std::floor(y0 - reach)));
    const int right = std::min(img.width - 1, static_cast<int>(std::ceil(x1 + reach)));
    const int bottom = std::min(img.height - 1, static_cast<int>(std::ceil(y1 + reach)));
    std::vector<std::size_t> near;
    for (int y = top; y <= bottom; ++y) {
        const double py = y + 0.5;
        near.clear();
        // Only segments whose widened rows contain this pixel row are measured; the others are too
        // far away to leave ink on it.
        for (std::size_t k = 0; k < segs.size(); ++k)
            if (py >= spans[k].first && py <= spans[k].second) near.push_back(k);
        if (near.empty()) continue;
        // Coverage falls from 1 to 0 across one pixel at the pen's edge: with a width of 8, a
        // pixel centre 3.5 away is fully inked, one at 4 gets half and one at 4.5 nothing. Taking
        // the nearest of all segments blends each pixel at most once per call, so joints and
        // crossings do not get darker edges.
        for (int x = left; x <= right; ++x) Blend(img, x, y, colour, half + 0.5 - Distance(segs, near, x + 0.5, py));
    }
}

void DrawDot(Image& img, double cx, double cy, double radius, const Colour& colour) {
    const int left = std::max(0, static_cast<int>(std::floor(cx - radius - 1)));
    const int top = std::max(0, static_cast<int>(std::floor(cy - radius - 1)));
    const int right = std::min(img.width - 1, static_cast<int>(std::ceil(cx + radius + 1)));
    const int bottom = std::min(img.height - 1, static_cast<int>(std::ceil(cy + radius + 1)));
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            Blend(img, x, y, colour, radius + 0.5 - std::hypot(x + 0.5 - cx, y + 0.5 - cy));
}

constexpr double kAspect = 0.6;  // glyph width / glyph height

// `digits` must hold only '0' to '9', because each character indexes the font directly; Generate
// produces nothing else and Draw checks for it.
Image Render(const DigitOptions& o, std::string_view digits, Random& rnd) {
    Image img;
    img.width = o.width;
    img.height = o.height;
    // The upper bound is excluded and the value is truncated when stored, so channels lie in
    // 232..255.
    const Colour background{rnd.Between(232, 256), rnd.Between(232, 256), rnd.Between(232, 256)};
    img.rgb.resize(static_cast<std::size_t>(o.width) * o.height * 3);
    for (std::size_t i = 0; i < img.rgb.size(); i += 3) {
        img.rgb[i] = static_cast<std::uint8_t>(background.r);
        img.rgb[i + 1] = static_cast<std::uint8_t>(background.g);
        img.rgb[i + 2] = static_cast<std::uint8_t>(background.b);
    }

    const int n = static_cast<int>(digits.size());
    const double cell = static_cast<double>(o.width) / std::max(n, 1);
    // The tallest digit whose slanted width (pen included) fits its cell, with a margin above and below.
    constexpr double kShear = 0.35;  // slant at full skew: x moves by this times the height
    constexpr double kPen = 0.12;    // pen width / glyph height
    // For 240 by 80 pixels, six digits and skew 0.7, a cell is 40 wide: the height allows 56, the
    // width 38 / (0.6 + 0.245 + 0.12), about 39.4, so the width decides.
    const double glyph_h = std::min(o.height * 0.7, cell * 0.95 / (kAspect + kShear * o.max_skew + kPen));
    const double glyph_w = glyph_h * kAspect;
    const double pen = std::max(1.0, glyph_h * kPen);
    // Half the space left over around the glyph, which bounds the random displacement below. It is
    // held at zero or more so that Between gets an ascending range.
    const double free_y = std::max(0.0, (o.height - glyph_h - pen) / 2);
    const double free_x = std::max(0.0, (cell - glyph_w - pen) / 2);

    for (int i = 0; i < n; ++i) {
        const Glyph& glyph = Font()[static_cast<std::size_t>(digits[i] - '0')];
        const double shear = kShear * rnd.Between(-o.max_skew, o.max_skew);
        const double angle = 0.25 * rnd.Between(-o.max_skew, o.max_skew);  // radians
        const double cs = std::cos(angle), sn = std::sin(angle);
        const double cx = cell * (i + 0.5) + rnd.Between(-free_x, free_x) * 0.5;
        const double cy = o.height / 2.0 + rnd.Between(-free_y, free_y) * 0.6;
        std::vector<Stroke> placed;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const auto& s : glyph) {
            Stroke out;
            for (const auto& p : s) {
                // The unit box is centred on the origin first, so that slanting and turning happen
                // about the digit's middle; only then is it moved to its place. With y pointing
                // down, a positive shear pushes the top to the right.
                double x = (p.x - 0.5) * glyph_w, y = (p.y - 0.5) * glyph_h;
                x -= shear * y;
                const Pt q{cx + x * cs - y * sn, cy + x * sn + y * cs};
                x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
                out.push_back(q);
            }
            placed.push_back(std::move(out));
        }
        // Keep the whole digit inside the picture where it fits.
        const double m = pen / 2 + 1;
        // Turning can carry points past the border, so the digit is pushed back by its real
        // extent. With a margin of 3.4 and a leftmost point at 2, it moves right by 1.4. If both
        // sides stick out, the left or top edge takes precedence.
        double shift_x = 0, shift_y = 0;
        if (x0 - m < 0)
            shift_x = m - x0;
        else if (x1 + m > o.width)
            shift_x = o.width - m - x1;
        if (y0 - m < 0)
            shift_y = m - y0;
        else if (y1 + m > o.height)
            shift_y = o.height - m - y1;
        for (auto& s : placed)
            for (auto& p : s) p = {p.x + shift_x, p.y + shift_y};
        const Colour ink{rnd.Between(0, 110), rnd.Between(0, 110), rnd.Between(0, 110)};
        DrawStrokes(img, placed, pen, ink);
    }

    // Dots are drawn after the digits and so lie over them. The floor of 1 keeps the largest
    // radius above the smallest, 0.6, in low images.
    const double max_radius = std::max(1.0, o.height / 45.0);
    for (int i = 0; i < o.dot_count; ++i) {
        const double x = rnd.Between(0, o.width), y = rnd.Between(0, o.height);
        const Colour c{rnd.Between(40, 200), rnd.Between(40, 200), rnd.Between(40, 200)};
        DrawDot(img, x, y, rnd.Between(0.6, max_radius), c);
    }
    return img;
}

}  // namespace

std::string CheckOptions(const DigitOptions& o) {
    if (o.width < 1 || o.width > kMaxSide)
        return "captcha width " + std::to_string(o.width) + " is outside 1.." + std::to_string(kMaxSide);
    if (o.height < 1 || o.height > kMaxSide)
        return "captcha height " + std::to_string(o.height) + " is outside 1.." + std::to_string(kMaxSide);
    if (o.length < 1 || o.length > kMaxLength)
        return "captcha length " + std::to_string(o.length) + " is outside 1.." + std::to_string(kMaxLength);
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // as well.
    if (!(o.max_skew >= 0 && o.max_skew <= 1)) return "captcha skew is outside 0..1";
    if (o.dot_count < 0 || o.dot_count > 10000) return "captcha dot count is outside 0..10000";
    return {};
}

DigitCaptcha::DigitCaptcha(DigitOptions options) : options_(options) {
    if (auto why = CheckOptions(options_); !why.empty()) throw CaptchaError(why);
}

Drawn DigitCaptcha::Generate() const {
    Random rnd;
    Drawn d;
    for (int i = 0; i < options_.length; ++i) d.answer.push_back(static_cast<char>('0' + rnd.Below(10)));
    d.image = Render(options_, d.answer, rnd);
    return d;
}

Image DigitCaptcha::Draw(std::string_view digits) const {
    // The number of digits may differ from the configured length, since Render derives the cell
    // width from the text it is given.
    if (digits.empty() || digits.size() > static_cast<std::size_t>(kMaxLength) ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw CaptchaError("captcha text must be 1.." + std::to_string(kMaxLength) + " digits");
    Random rnd;
    return Render(options_, digits, rnd);
}

std::string PngDataUrl(std::string_view png) {
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock also
    // writes a terminating zero, hence the extra byte: 10 bytes need 16 + 1. The returned count
    // leaves out that zero, and the resize cuts it off.
    std::string b64(4 * ((png.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                  reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()));
    b64.resize(static_cast<std::size_t>(n));
    return "data:image/png;base64," + b64;
}

std::string RandomId() {
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    Random rnd;
    std::string id;
    while (id.size() < kIdLength) {
        const std::uint8_t b = rnd.Byte();
        if (b < 248) id.push_back(kAlphabet[b % 62]);  // 248 = 4 * 62: no bias
    }
    return id;
}

Issued Issue(Store& store, const DigitOptions& options) {
    Drawn drawn = DigitCaptcha(options).Generate();
    // The picture is encoded before the answer is stored, so a failure in drawing or encoding
    // leaves no entry behind in the store.
    Issued issued{RandomId(), EncodePng(drawn.image)};
    store.Set(issued.id, std::move(drawn.answer));
    return issued;
}

}  // namespace captcha
