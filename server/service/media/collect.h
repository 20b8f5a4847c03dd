#pragma once
// The collection job: a headless browser (through a local WebDriver service) opens one design page, and the
// page's layout elements are turned into layout descriptions printed as JSON. Nothing is stored.
#include <functional>
#include <string>
#include <string_view>

#include "service/media/collect_job_lock.h"
#include "utils/result.h"

namespace service::media {

// Where printed lines go: standard output and standard error of the server, or a test's collectors.
struct CollectOutput {
    std::function<void(const std::string&)> out;
    std::function<void(const std::string&)> err;
};

struct CollectSettings {
    std::string driver_path;  // the chromedriver executable
    int driver_port = 9515;
    std::string page_url;  // the design page
};

class CollectService {
public:
    // Jobs take `jobs` for their run.
    explicit CollectService(CollectJobLock& jobs) : jobs_(jobs) {}

    // The whole job. Fails when the driver cannot be started, no session can be opened, or the page source cannot
    // be read or parsed; everything else is printed and the job succeeds. One job at a time: a second one while a
    // job runs fails at once ("a collection job is already running") instead of colliding on the driver's port.
    utils::Result<void> StartCollect(const CollectSettings& settings, const CollectOutput& output);

    // The layouts of one page source, printed as the job prints them. False when the text is no HTML document.
    static bool CollectLayouts(std::string_view html, const CollectOutput& output);

private:
    CollectJobLock& jobs_;
};

}  // namespace service::media
