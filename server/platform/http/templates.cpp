/*
 * Loads Mustache pages from the files a glob pattern matches and renders them from JSON data. Load
 * parses every file into a separate map and replaces pages_ only at the end, so a failed load
 * leaves the earlier pages in place. Render finds a page by its bare file name and locks that page
 * alone, so different pages can render at the same time. Load itself takes no lock and must not
 * overlap with Render.
 */
#include "platform/http/internal/templates.h"

#include <glob.h>
#include <sys/stat.h>

#include <fstream>
#include <kainjow/mustache.hpp>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/text/mustache.h"

namespace http {

struct PageTemplates::Page {
    std::string file;
    std::unique_ptr<kainjow::mustache::mustache> tpl;
    std::mutex mu;  // render() keeps error state in the object
};

PageTemplates::PageTemplates() = default;
PageTemplates::~PageTemplates() = default;

std::string PageTemplates::Load(const std::string& pattern) {
    glob_t g{};
    // Without GLOB_NOSORT the paths come back sorted, so which of two files with the same name
    // wins below does not depend on directory order.
    int rc = ::glob(pattern.c_str(), 0, nullptr, &g);
    std::vector<std::string> files;
    if (rc == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i) files.emplace_back(g.gl_pathv[i]);
    ::globfree(&g);
    std::map<std::string, std::unique_ptr<Page>, std::less<>> loaded;
    for (const auto& f : files) {
        struct stat st {};
        if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream in(f, std::ios::binary);
        if (!in) return "html template: cannot read " + f;
        std::stringstream text;
        text << in.rdbuf();
        auto t = std::make_unique<Page>();
        t->file = f;
        t->tpl = std::make_unique<kainjow::mustache::mustache>(text.str());
        if (!t->tpl->is_valid()) return "html template " + f + ": " + t->tpl->error_message();
        std::string name = f.substr(f.find_last_of('/') + 1);
        loaded[name] = std::move(t);  // the same name in two folders: the later file wins
    }
    // A failed glob also ends here, since it leaves the file list empty, and so does a pattern
    // that matches only directories.
    if (loaded.empty()) return "html template: pattern matches no files: `" + pattern + "`";
    pages_ = std::move(loaded);
    return {};
}

std::string PageTemplates::Render(std::string_view name, const nlohmann::json& data) const {
    auto it = pages_.find(name);
    if (it == pages_.end()) throw std::runtime_error("html template: \"" + std::string(name) + "\" is undefined");
    kainjow::mustache::data d = text::ToMustacheData(data);
    Page& t = *it->second;
    // Held past render() because is_valid() and error_message() read the state that this very call
    // left behind.
    std::lock_guard lock(t.mu);
    std::string out = t.tpl->render(d);
    if (!t.tpl->is_valid()) throw std::runtime_error("html template " + t.file + ": " + t.tpl->error_message());
    return out;
}

}  // namespace http
