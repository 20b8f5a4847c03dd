/*
 * Turns the layout elements of a design page into JSON lines. StartCollect takes the job lock,
 * starts the driver, opens a browser session, loads the page and hands its source to
 * CollectLayouts. That parses the HTML, finds the canvases and, inside each, the asset elements;
 * ReadAsset fills one template from NewTpl for each asset from its class, text and inline style.
 * The helpers at the top trim and parse style values and wrap libxml2 calls. Node pointers belong
 * to the parsed document and are valid until it is freed.
 */
#include "service/media/collect.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <charconv>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/webdriver/webdriver.h"

namespace service::media {

namespace {

using nlohmann::ordered_json;

std::string Trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    std::size_t b = s.find_first_not_of(ws);
    // Text that is empty or all white space gives an empty string; without this the subtraction
    // below would work on npos.
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

std::string WithoutPx(std::string s) {
    // The search restarts from the beginning after each removal, so a "px" formed by joining the
    // two sides goes too. "12 px" becomes "12 " and is then trimmed to "12".
    for (std::size_t at = s.find("px"); at != std::string::npos; at = s.find("px")) s.erase(at, 2);
    return Trim(s);
}

// A number that does not parse whole gives 0.
double Float(const std::string& s) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size() ? v : 0;
}
long long Int(const std::string& s) {
    long long v = 0;
    const char* b = s.data();
    // from_chars takes no leading plus sign, so it is stepped over: "+12" gives 12. Text with a
    // fraction or a unit, such as "1.5", is not used up whole and gives 0, as does a number too
    // large for the type.
    if (!s.empty() && s[0] == '+') ++b;
    auto r = std::from_chars(b, s.data() + s.size(), v);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size() ? v : 0;
}

std::string Replace(std::string s, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again without end.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string Attr(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    // A missing attribute and an empty one look the same to callers. A value that is present is a
    // copy made by libxml2, and it must be given back with xmlFree after it is copied into the
    // string.
    if (!v) return {};
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

std::string TextOf(xmlNode* n) {
    // The content covers the text of all descendants joined together, not just the node's own
    // text.
    xmlChar* v = xmlNodeGetContent(n);
    if (!v) return {};
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

bool HasClass(xmlNode* n, std::string_view cls) {
    // Splitting at white space compares whole class names: "assetHoverVisible" does not match
    // "assetHoverVisible2". Case counts.
    std::istringstream words(Attr(n, "class"));
    for (std::string w; words >> w;)
        if (w == cls) return true;
    return false;
}

// Elements below `root` (not `root` itself) with the class `cls`, in document order.
void Find(xmlNode* root, std::string_view cls, std::vector<xmlNode*>& out) {
    for (xmlNode* c = root->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (HasClass(c, cls)) out.push_back(c);
        // A matching element is searched as well, so matches nested in one another are all listed,
        // the outer one first.
        Find(c, cls, out);
    }
}

// Searches depth first below `root`, so the image that comes first in the document wins; null when
// there is none. Tag names are compared without regard to case.
xmlNode* FirstImage(xmlNode* root) {
    for (xmlNode* c = root->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcasecmp(c->name, reinterpret_cast<const xmlChar*>("img")) == 0) return c;
        if (xmlNode* found = FirstImage(c)) return found;
    }
    return nullptr;
}

// Builds a fresh entry with a default for each field, so fields that ReadAsset does not fill still
// appear in the output. The ordered JSON type prints keys in the order written here, and 0.0 marks
// the fields that hold fractions.
ordered_json NewTpl() {
    ordered_json config = {
        {"text", ""},        {"text_align", ""}, {"letter_spacing", 0},
        {"color", ""},       {"word_break", ""}, {"writing_mode", ""},
        {"font_family", ""}, {"fontSize", 0},    {"align", ""},
        {"lineHeight", 0},   {"fontWeight", ""}, {"bgColor", ""},
        {"padding", 0},      {"radius", 0},      {"interaction", {{"type", ""}, {"title", ""}, {"content", ""}}},
        {"opacity", 0.0}};
    return ordered_json{{"id", ""},
                        {"item", {{"category", ""}, {"config", config}, {"h", 0}, {"type", ""}}},
                        {"point",
                         {{"w", 0.0},
                          {"h", 0.0},
                          {"x", 0.0},
                          {"y", 0.0},
                          {"i", ""},
                          {"moved", false},
                          {"static", false},
                          {"isBounded", false},
                          {"zi", 0},
                          {"transform", ""}}},
                        {"status", ""}};  // "visible" is left out while empty
}

// One asset element into a layout entry; false when its class names contain "_" (such elements add nothing).
bool ReadAsset(xmlNode* el, ordered_json& tpl) {
    const std::string cls = Attr(el, "class");
    if (cls.find('_') != std::string::npos) return false;
    auto& item = tpl["item"];
    auto& config = item["config"];
    auto& point = tpl["point"];
    std::string style = Attr(el, "style");
    std::size_t start = 0;
    // The bound includes the end of the text, so a style ending in ";" yields one last empty
    // piece, which the check on the number of parts drops. After the last piece `start` is set
    // past the end, which stops the loop.
    while (start <= style.size()) {
        std::size_t end = style.find(';', start);
        std::string piece = style.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? style.size() + 1 : end + 1;
        std::vector<std::string> parts;
        // Cuts the declaration at every colon: "top: 12px" gives "top" and " 12px", which are
        // trimmed below.
        for (std::size_t b = 0;;) {
            std::size_t colon = piece.find(':', b);
            parts.push_back(piece.substr(b, colon == std::string::npos ? std::string::npos : colon - b));
            if (colon == std::string::npos) break;
            b = colon + 1;
        }
        if (parts.size() != 2) continue;  // no value, or a value with a colon of its own
        // The category tests look for parts of the class text, and a later match overrides an
        // earlier one: a class with both "image" and "text" ends as "text", and "SVG" beats both.
        // They run for each usable declaration, so an element without one keeps an empty category.
        if (cls.find("image") != std::string::npos) item["category"] = "image";
        if (cls.find("text") != std::string::npos) {
            item["category"] = "text";
            config["text"] = Replace(TextOf(el), "图怪兽", "Quorvane");
        }
        if (cls.find("SVG") != std::string::npos) item["category"] = "SVG";
        const std::string name = Trim(parts[0]);
        const std::string value = Trim(parts[1]);
        // "top: 12.5px" sets y to 12.5, while "top: 50%" sets it to 0 because the text is not a
        // whole number once "px" is gone. When a property occurs twice the later one wins, and
        // names not listed here are ignored.
        if (name == "top")
            point["y"] = Float(WithoutPx(value));
        else if (name == "left")
            point["x"] = Float(WithoutPx(value));
        else if (name == "width")
            point["w"] = Float(WithoutPx(value));
        else if (name == "height")
            point["h"] = Float(WithoutPx(value));
        else if (name == "opacity")
            config["opacity"] = Float(WithoutPx(value));
        else if (name == "z-index")
            point["zi"] = Int(WithoutPx(value));
        else if (name == "font-size")
            config["fontSize"] = Int(WithoutPx(value));
        else if (name == "letter-spacing")
            config["letter_spacing"] = Int(WithoutPx(value));
        else if (name == "line-height")
            config["lineHeight"] = Int(value);
        else if (name == "color")
            config["color"] = value;
        else if (name == "transform")
            point["transform"] = value;
        else if (name == "text-align")
            config["text_align"] = value;
        else if (name == "word-break")
            config["word_break"] = value;
        else if (name == "font-family")
            config["font_family"] = value;
        else if (name == "writing-mode")
            config["writing_mode"] = value;
    }
    return true;
}

}  // namespace

bool CollectService::CollectLayouts(std::string_view html, const CollectOutput& output) {
    // Recovery mode accepts the broken markup of real pages, the two NO flags keep parser messages
    // quiet, and NONET stops the parser from fetching anything over the network. The input is read
    // as UTF-8 whatever the page declares.
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) return false;
    xmlNode* root = xmlDocGetRootElement(doc);
    // A document without a root element counts as no HTML document, but it still has to be freed.
    if (!root) {
        xmlFreeDoc(doc);
        return false;
    }
    std::vector<xmlNode*> canvases;
    // Find looks only below the node it is given, so the root is tested by itself; adding it first
    // keeps document order.
    if (HasClass(root, "paintCanvaStyle")) canvases.push_back(root);
    Find(root, "paintCanvaStyle", canvases);
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        // The canvas number goes to the error stream, apart from the results.
        output.err(std::to_string(i));
        ordered_json result = {{"tid", ""},
                               {"name", ""},
                               {"cate", ""},
                               {"tpl", nullptr},
                               {"pageConfig", {{"title", ""}, {"isLogin", false}}}};
        std::vector<xmlNode*> assets;
        Find(canvases[i], "assetHoverVisible", assets);
        for (std::size_t j = 0; j < assets.size(); ++j) {
            ordered_json tpl = NewTpl();
            if (ReadAsset(assets[j], tpl)) {
                // "tpl" stays null until the first accepted asset, so a canvas whose assets are
                // all skipped prints null and not an empty array.
                if (result["tpl"].is_null()) result["tpl"] = ordered_json::array();
                result["tpl"].push_back(std::move(tpl));
                xmlNode* img = FirstImage(assets[j]);
                // `j` counts skipped assets too: if asset 0 is skipped, the first entry of "tpl"
                // is printed with number 1.
                output.out(std::to_string(j) + " " + Attr(assets[j], "class") + " " + TextOf(assets[j]) + " " +
                           Attr(assets[j], "style") + " " + (img ? Attr(img, "src") : std::string()));
            }
            // Printed after every asset, skipped ones included, so the lines of a canvas show the
            // result growing and its last line is the complete one. A canvas without assets prints
            // no result.
            output.out(result.dump());
        }
    }
    xmlFreeDoc(doc);
    return true;
}

utils::Result<void> CollectService::StartCollect(const CollectSettings& settings, const CollectOutput& output) {
    if (!jobs_.TryAcquire()) return utils::Failure("a collection job is already running");
    // Built only after the lock was taken, so a refused job does not release another job's lock.
    // It is declared before the driver and the session and therefore destroyed after them: on
    // every way out, exceptions included, the lock is let go last.
    struct Held {
        CollectJobLock& jobs;
        ~Held() { jobs.Release(); }
    } held{jobs_};

    std::unique_ptr<webdriver::DriverService> driver;
    try {
        driver = std::make_unique<webdriver::DriverService>(settings.driver_path, settings.driver_port);
    } catch (const std::exception& e) {
        output.out(std::string("Error starting the ChromeDriver server: ") + e.what());
        return utils::Failure(e.what());
    }
    // Images are not loaded. The browser runs headless without a sandbox: the server has no display, and a
    // root process cannot use the browser's own sandbox.
    const ordered_json options = {
        {"prefs", {{"profile.managed_default_content_settings.images", 2}}},
        {"args", {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"}}};
    // The options are given in the W3C form ("capabilities") and in the older one
    // ("desiredCapabilities"), so a driver that reads either finds them.
    const ordered_json capabilities = {
        {"capabilities", {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", options}}}}},
        {"desiredCapabilities",
         {{"browserName", "chrome"}, {"goog:chromeOptions", options}, {"chromeOptions", options}}}};
    std::unique_ptr<webdriver::Session> session;
    try {
        session = std::make_unique<webdriver::Session>(driver->Url(), capabilities.dump());
    } catch (const std::exception& e) {
        output.out(e.what());
        return utils::Failure(e.what());
    }
    // A failed navigation is printed but does not end the job; the ready state read next decides
    // whether to go on.
    try {
        session->Navigate(settings.page_url);
    } catch (const std::exception& e) {
        output.out(std::string("Failed to load page: ") + e.what());
    }
    std::string state;
    try {
        state = session->ExecuteScript("return document.readyState");
    } catch (const std::exception& e) {
        output.out(std::string("exe js err ") + e.what());
    }
    output.out("jsRt " + state);
    // The script result is compared as JSON text, hence the quotes inside the string. A script
    // that failed leaves `state` empty and ends here too, with success as the job's outcome.
    if (state != "\"complete\"") {
        output.out("网页加载未完成");
        return {};
    }
    // Scripts may go on changing a page after it reports "complete", so the source is read a
    // second later.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string source;
    try {
        source = session->PageSource();
    } catch (const std::exception& e) {
        return utils::Failure(e.what());
    }
    if (!CollectLayouts(source, output)) return utils::Failure("the page source is not an HTML document");
    return {};
}

}  // namespace service::media
