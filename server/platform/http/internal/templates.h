#pragma once
// The engine's page templates: mustache files loaded by a glob pattern and named by their file name. Internal to
// the HTTP layer; the template library stays inside templates.cpp.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace http {

class PageTemplates {
public:
    PageTemplates();
    ~PageTemplates();
    PageTemplates(const PageTemplates&) = delete;
    PageTemplates& operator=(const PageTemplates&) = delete;

    // Loads every regular file matching the glob `pattern`; the same name in two folders: the later file wins.
    // Returns "" or the error, and keeps the templates loaded before when it fails.
    std::string Load(const std::string& pattern);
    // Renders a loaded template; throws std::runtime_error when `name` is unknown or rendering fails.
    std::string Render(std::string_view name, const nlohmann::json& data) const;

private:
    struct Page;
    std::map<std::string, std::unique_ptr<Page>, std::less<>> pages_;
};

}  // namespace http
