#pragma once
#include <string>

namespace config {

struct Autocode {
    bool transfer_restart = false;  // transfer-restart
    std::string root;               // root (overwritten at start with the parent of the working directory)
    std::string server;             // server
    std::string server_api;         // server-api
    std::string server_plug;        // server-plug
    std::string server_initialize;  // server-initialize
    std::string server_model;       // server-model
    std::string server_request;     // server-request
    std::string server_router;      // server-router
    std::string server_service;     // server-service
    std::string web;                // web
    std::string web_api;            // web-api
    std::string web_form;           // web-form
    std::string web_table;          // web-table

    bool operator==(const Autocode&) const = default;
};

}  // namespace config
