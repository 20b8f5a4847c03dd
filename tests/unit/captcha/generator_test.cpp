/*
 * Runs the digit captcha code with chosen options and texts and checks the pixels, answers,
 * refusals, random ids, data URLs and issued entries it gives. Generate makes up its own answer
 * and returns it with the picture, while Draw paints a given text, so tests that need a known
 * digit call Draw. Several tests send the picture through the PNG encoder and back through a test
 * decoder, which makes them judge the encoded file as well as the buffer. Checks on randomness use
 * counts with a margin, so that chance alone practically cannot fail them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/captcha/digits.h"
#include "platform/captcha/store.h"
#include "support/png_decode.h"

namespace {

using captcha::DigitOptions;

bool AllDigits(const std::string& s) {
    // An empty string passes, because all_of is true for an empty range; the caller compares the
    // length separately.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Pixels dark enough to be ink of a digit (digits are drawn in colours whose channels are all below 110).
std::size_t DarkPixels(const testsupport::DecodedPng& img) {
    std::size_t n = 0;
    // Three bytes make one pixel. Writing the bound as i + 2 < size() also handles an empty
    // buffer, where size() - 2 would wrap round to a huge unsigned number.
    for (std::size_t i = 0; i + 2 < img.rgb.size(); i += 3)
        if (img.rgb[i] < 128 && img.rgb[i + 1] < 128 && img.rgb[i + 2] < 128) ++n;
    return n;
}

TEST(DigitCaptcha, PictureHasTheConfiguredSizeAndAnswerTheConfiguredDigits) {
    // 1x1 with one digit and 1000x1000 with twelve are the smallest and largest accepted options.
    // 37x999 and 640x20 are lopsided shapes, in which digits have to be fitted to the narrow side.
    const DigitOptions cases[] = {
        {.width = 240, .height = 80, .length = 6},     {.width = 100, .height = 30, .length = 4},
        {.width = 1000, .height = 1000, .length = 12}, {.width = 37, .height = 999, .length = 3},
        {.width = 1, .height = 1, .length = 1},        {.width = 640, .height = 20, .length = 1},
    };
    for (const auto& o : cases) {
        SCOPED_TRACE(std::to_string(o.width) + "x" + std::to_string(o.height) + " " + std::to_string(o.length));
        const captcha::Drawn drawn = captcha::DigitCaptcha(o).Generate();
        EXPECT_EQ(drawn.answer.size(), static_cast<std::size_t>(o.length));
        EXPECT_TRUE(AllDigits(drawn.answer)) << drawn.answer;
        const auto png = testsupport::DecodePng(captcha::EncodePng(drawn.image));
        // ASSERT ends the test here, since the lines below dereference the optional.
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(png->width, o.width);
        EXPECT_EQ(png->height, o.height);
        EXPECT_EQ(png->rgb, drawn.image.rgb) << "the PNG holds exactly the drawn pixels";
    }
}

TEST(DigitCaptcha, DigitsAreInkedOnALightBackground) {
    // Without noise dots every dark pixel is a digit's: each digit leaves a visible amount of ink, and most of the
    // picture stays background.
    for (const char* text : {"1", "7", "0", "8", "0123456789"}) {
        SCOPED_TRACE(text);
        const int n = static_cast<int>(std::string(text).size());
        // The width grows by 40 pixels per digit, so the same ink bounds suit one digit and ten.
        // One digit has 40 * 80 = 3200 pixels and must leave more than 53 and fewer than 1600
        // dark; ten digits have 32000 and need more than 533.
        const DigitOptions o{.width = 40 * n, .height = 80, .length = n, .max_skew = 0.7, .dot_count = 0};
        const auto png = testsupport::DecodePng(captcha::EncodePng(captcha::DigitCaptcha(o).Draw(text)));
        ASSERT_TRUE(png.has_value());
        const std::size_t area = static_cast<std::size_t>(o.width) * o.height;
        const std::size_t dark = DarkPixels(*png);
        EXPECT_GT(dark, area / 60) << "too little ink";
        EXPECT_LT(dark, area / 2) << "too much ink";
        // The corners are background (digits keep a margin), and the background is light.
        for (std::size_t corner : {std::size_t{0}, static_cast<std::size_t>(o.width - 1)})
            for (int ch = 0; ch < 3; ++ch) EXPECT_GE(png->rgb[corner * 3 + ch], 200) << "corner " << corner;
    }
}

TEST(DigitCaptcha, NoiseDotsAddInk) {
    // Both pictures show the same digit without skew and differ in dot_count alone, so extra ink
    // beyond the margin must come from the dots.
    const DigitOptions plain{.width = 240, .height = 80, .length = 1, .max_skew = 0.0, .dot_count = 0};
    DigitOptions dotted = plain;
    dotted.dot_count = 80;
    // Compare non-background pixels: the dots are drawn in mid colours, not only dark ones.
    auto inked = [](const captcha::Image& img) {
        // One channel below 220 is enough here, whereas DarkPixels wants all three below 128: a
        // pixel of (60, 230, 230) counts here but not there.
        std::size_t n = 0;
        for (std::size_t i = 0; i + 2 < img.rgb.size(); i += 3)
            if (img.rgb[i] < 220 || img.rgb[i + 1] < 220 || img.rgb[i + 2] < 220) ++n;
        return n;
    };
    const std::size_t without = inked(captcha::DigitCaptcha(plain).Draw("1"));
    const std::size_t with = inked(captcha::DigitCaptcha(dotted).Draw("1"));
    EXPECT_GT(with, without + 40) << "80 dots leave at least 40 pixels of ink beyond the digit";
}

TEST(DigitCaptcha, AnswersAndPicturesVary) {
    const captcha::DigitCaptcha gen({.width = 120, .height = 40, .length = 6});
    std::set<std::string> answers;
    std::set<std::vector<std::uint8_t>> pictures;
    // The braces zero the counters. A character is turned into its slot by subtraction: '7' - '0'
    // is 7.
    std::array<int, 10> seen{};
    for (int i = 0; i < 50; ++i) {
        auto d = gen.Generate();
        for (char c : d.answer) ++seen[static_cast<std::size_t>(c - '0')];
        answers.insert(d.answer);
        pictures.insert(d.image.rgb);
    }
    // 300 random digits: each digit value turns up (the chance that one never does is below 1e-12).
    for (int v = 0; v < 10; ++v) EXPECT_GT(seen[static_cast<std::size_t>(v)], 0) << "digit " << v;
    // Fifty answers out of a million possible form 1225 pairs, so even one repeat is unlikely; the
    // limit of 45 leaves room for a few.
    EXPECT_GE(answers.size(), 45u);
    EXPECT_EQ(pictures.size(), 50u);
    // The same text is placed differently each time.
    EXPECT_NE(gen.Draw("123456").rgb, gen.Draw("123456").rgb);
}

TEST(DigitCaptcha, RefusesAbsurdOptionsBeforeDrawing) {
    struct Case {
        const char* name;
        DigitOptions options;
        bool accepted;
    };
    // The refused values include those next to the limits: 0 and 1001 for the width, 0 and 13 for
    // the digits, 10001 for the dots.
    const Case cases[] = {
        {"usual", {.width = 240, .height = 80, .length = 6}, true},
        {"largest", {.width = 1000, .height = 1000, .length = 12}, true},
        {"smallest", {.width = 1, .height = 1, .length = 1}, true},
        {"zero width", {.width = 0, .height = 80, .length = 6}, false},
        {"zero height", {.width = 240, .height = 0, .length = 6}, false},
        {"zero digits", {.width = 240, .height = 80, .length = 0}, false},
        {"negative width", {.width = -240, .height = 80, .length = 6}, false},
        {"negative digits", {.width = 240, .height = 80, .length = -1}, false},
        {"too wide", {.width = 1001, .height = 80, .length = 6}, false},
        {"too high", {.width = 240, .height = 100000, .length = 6}, false},
        {"too many digits", {.width = 240, .height = 80, .length = 13}, false},
        {"skew above one", {.width = 240, .height = 80, .length = 6, .max_skew = 1.5}, false},
        {"negative dots", {.width = 240, .height = 80, .length = 6, .max_skew = 0.7, .dot_count = -1}, false},
        {"too many dots", {.width = 240, .height = 80, .length = 6, .max_skew = 0.7, .dot_count = 10001}, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // An empty result means the options are accepted. Otherwise it is printed, so a mismatch
        // shows the reason given.
        EXPECT_EQ(captcha::CheckOptions(tc.options).empty(), tc.accepted) << captcha::CheckOptions(tc.options);
        if (tc.accepted)
            EXPECT_NO_THROW(captcha::DigitCaptcha{tc.options});
        else
            EXPECT_THROW(captcha::DigitCaptcha{tc.options}, captcha::CaptchaError);
    }
}

TEST(DigitCaptcha, DrawRefusesTextThatIsNotDigits) {
    // Default options are enough, as the text is what gets refused: empty, with a letter, with a
    // leading space that is not trimmed, and with thirteen digits.
    const captcha::DigitCaptcha gen({});
    for (const char* text : {"", "12a", " 1", "1234567890123"})
        EXPECT_THROW(gen.Draw(text), captcha::CaptchaError) << '"' << text << '"';
}

TEST(CaptchaIds, TwentyCharactersOfTheAlphanumericAlphabetAndUnique) {
    std::set<std::string> ids;
    std::set<char> chars;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = captcha::RandomId();
        ASSERT_EQ(id.size(), 20u);
        for (char c : id) {
            ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << id;
            chars.insert(c);
        }
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 2000u);
    // With an even choice a given character is missing from 40000 with a chance of about e^-650,
    // so a smaller set points to a faulty choice of characters.
    EXPECT_EQ(chars.size(), 62u) << "40000 characters use the whole alphabet";
}

TEST(CaptchaDataUrl, StandardBase64WithPadding) {
    // The lengths cover each kind of padding: one byte over a group of three gives two signs, two
    // bytes over give one, and a full group gives none.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},  // the standard alphabet, not the URL-safe one
    };
    std::string long_text;  // 99 bytes give 132 characters on one line (no line breaks)
    // "xxx" encodes to "eHh4", so 33 groups stand for the 99 bytes checked below.
    for (int i = 0; i < 33; ++i) long_text += "eHh4";
    auto check = [](const std::string& bytes, const std::string& expected) {
        const std::string url = captcha::PngDataUrl(bytes);
        EXPECT_EQ(url, "data:image/png;base64," + expected);
        // Decoding the expected text checks the table itself, apart from the code under test.
        EXPECT_EQ(testsupport::DecodeBase64(expected), bytes);
    };
    for (const auto& [bytes, expected] : cases) check(bytes, expected);
    check(std::string(99, 'x'), long_text);
}

TEST(CaptchaIssue, KeepsTheAnswerInTheStoreAndHandsOutIdAndPicture) {
    captcha::Store store;
    const DigitOptions o{.width = 150, .height = 50, .length = 5};
    const captcha::Issued a = captcha::Issue(store, o);
    const captcha::Issued b = captcha::Issue(store, o);
    EXPECT_EQ(store.Size(), 2u);
    EXPECT_EQ(a.id.size(), 20u);
    EXPECT_NE(a.id, b.id);
    const auto png = testsupport::DecodePng(a.png);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, 150);
    EXPECT_EQ(png->height, 50);
    // A wrong guess consumes the entry.
    EXPECT_FALSE(store.Verify(a.id, "not digits", true));
    EXPECT_EQ(store.Size(), 1u);
    EXPECT_THROW(captcha::Issue(store, {.width = 0, .height = 50, .length = 5}), captcha::CaptchaError);
    // The refused call left no entry behind, so the count is still that of the one remaining
    // picture.
    EXPECT_EQ(store.Size(), 1u);
}

}  // namespace
