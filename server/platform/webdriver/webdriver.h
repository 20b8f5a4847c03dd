#pragma once
// A WebDriver client: starts a local driver executable (chromedriver) on a port and drives one browser session
// over the W3C protocol with the platform's HTTP client. Failures are exceptions of type webdriver::Error with
// the driver's own text.
#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace webdriver {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The driver process, serving under "/wd/hub" on 127.0.0.1:`port`; stopped (and reaped) when destroyed. The
// child inherits no descriptor of ours but standard input, output and error (pointed at /dev/null).
class DriverService {
public:
    // Starts `executable` and waits until it reports ready; throws Error when it cannot be started or does not
    // become ready within 15 s.
    DriverService(const std::string& executable, int port);
    ~DriverService();
    DriverService(const DriverService&) = delete;
    DriverService& operator=(const DriverService&) = delete;

    // "http://127.0.0.1:<port>/wd/hub"
    const std::string& Url() const { return url_; }

private:
    void Stop();

    pid_t pid_ = -1;
    std::string url_;
};

// One browser session, closed when destroyed.
class Session {
public:
    // `capabilities_json`: the body of the new-session request.
    Session(const std::string& hub_url, const std::string& capabilities_json);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Navigate(const std::string& url);
    // The script's result as JSON text.
    std::string ExecuteScript(const std::string& script);
    std::string PageSource();

private:
    std::string Call(const std::string& method, const std::string& path, const std::string& body);

    std::string hub_;
    std::string id_;
};

}  // namespace webdriver
