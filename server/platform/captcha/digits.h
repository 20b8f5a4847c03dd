#pragma once
// Digit captchas: random digits drawn into an image with a stroke font of our own, each digit scaled to the image,
// skewed and turned at random, in a random dark colour on a light background, with noise dots; encoded as PNG.
// All randomness (digits, placement, colours, dots, ids) comes from OpenSSL's CSPRNG.
//
//   captcha::DigitOptions options{.width = 240, .height = 80, .length = 6};
//   if (auto why = captcha::CheckOptions(options); !why.empty()) ...refuse...
//   captcha::Issued issued = captcha::Issue(store, options);  // the answer stays in the store
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace captcha {

class Store;

inline constexpr int kMaxSide = 1000;  // pixels, either side
inline constexpr int kMaxLength = 12;  // digits
inline constexpr std::size_t kIdLength = 20;

struct DigitOptions {
    int width = 240;  // pixels
    int height = 80;  // pixels
    int length = 6;   // number of digits
    // 0..1: each digit is slanted by up to 0.35 * max_skew of its height and turned by up to 0.25 * max_skew
    // radians, at random either way.
    double max_skew = 0.7;
    int dot_count = 80;  // noise dots
};

// Empty when the options can be drawn; else why not (sides 1..kMaxSide, 1..kMaxLength digits, skew 0..1, dots
// 0..10000). Nothing is allocated before this check passes.
std::string CheckOptions(const DigitOptions& options);

// Thrown when the random source fails, the options are refused or the encoder fails.
class CaptchaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An RGB image, 3 bytes per pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

struct Drawn {
    std::string answer;  // the digits shown, '0'..'9'
    Image image;
};

// Draws one captcha. Throws CaptchaError.
class DigitCaptcha {
public:
    explicit DigitCaptcha(DigitOptions options);  // throws CaptchaError when CheckOptions refuses
    Drawn Generate() const;
    // Draws the given digits (for a picture of known text, e.g. to look at the font).
    Image Draw(std::string_view digits) const;
    const DigitOptions& options() const { return options_; }

private:
    DigitOptions options_;
};

// PNG (8-bit RGB) of an image. Throws CaptchaError.
std::string EncodePng(const Image& image);

// "data:image/png;base64,<standard base64 of png>".
std::string PngDataUrl(std::string_view png);

// kIdLength characters of [0-9A-Za-z], uniformly from the CSPRNG. Throws CaptchaError.
std::string RandomId();

// A new captcha whose answer is kept in `store` under a new id; the answer itself is not handed out.
struct Issued {
    std::string id;
    std::string png;
};
Issued Issue(Store& store, const DigitOptions& options);  // throws CaptchaError

}  // namespace captcha
