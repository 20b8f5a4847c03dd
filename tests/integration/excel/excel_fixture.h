#pragma once
// The spreadsheet endpoints on an in-process engine (the real route type, without the token and policy steps,
// which the route table test covers), a scratch spreadsheet directory, the process's error log, the npm exceljs
// package as the independent reader and writer of workbooks, and hostile archives built with libzip.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "config/server.h"
#include "global/global.h"
#include "platform/http/engine.h"
#include "api/v1/enter.h"
#include "initialize/assembly.h"
#include "router/example/exa_excel.h"
#include "support/engine_call.h"
#include "support/error_log.h"
#include "support/process.h"

namespace exceltest {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::EnvelopeAnswer;

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

// Runs tests/peers/xlsx-cells.js; its standard output, or a test failure with its standard error.
inline std::string Peer(const std::vector<std::string>& args) {
    const fs::path peers = fs::path(SOURCE_DIR) / "tests" / "peers";
    if (!fs::exists(peers / "node_modules" / "exceljs")) {
        ADD_FAILURE() << "tests/peers/node_modules is missing exceljs: run scripts/npm-test-tools";
        return {};
    }
    std::vector<std::string> argv{(peers / "xlsx-cells.js").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::Child node("/usr/bin/node", argv, peers);
    int status = node.Wait(std::chrono::seconds(120));
    EXPECT_EQ(status, 0) << node.Stderr();
    return node.Stdout();
}

// The cells of a sheet as exceljs reads them: {"sheets": [...], "cells": {"A1": {"type", "value"}}}.
inline json ReadWithExcelJs(const fs::path& file, const std::string& sheet = "Sheet1") {
    return json::parse(Peer({"read", file.string(), sheet}), nullptr, false);
}

// A workbook written by exceljs from {"rows": [...], "sharedStrings": bool}.
inline void WriteWithExcelJs(const fs::path& file, const json& layout) {
    const fs::path layout_file = file.string() + ".json";
    WriteFile(layout_file, layout.dump());
    Peer({"write", file.string(), layout_file.string()});
}

// An archive of the given entries (name, content); `stored`: no compression.
inline void Zip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr) << err;
    for (const auto& [name, content] : entries) {
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        ASSERT_NE(src, nullptr);
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << zip_strerror(z);
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);  // reads the buffers, which outlive this call
}

// The parts every workbook needs around a sheet named Sheet1 whose XML is `sheet`; `extra` parts are added.
inline void MinimalWorkbook(const fs::path& file, const std::string& sheet,
                            std::vector<std::pair<std::string, std::string>> extra = {},
                            const std::string& workbook_prolog = "") {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0"?>)" + workbook_prolog +
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
             R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    for (auto& e : extra) entries.push_back(std::move(e));
    Zip(file, entries);
}

// Sheet XML around rows of inline-string cells.
inline std::string SheetXml(const std::vector<std::vector<std::string>>& rows, const std::string& prolog = "") {
    std::string x = R"(<?xml version="1.0"?>)" + prolog +
                    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        x += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            x += std::string("<c r=\"") + static_cast<char>('A' + c) + std::to_string(r + 1) +
                 "\" t=\"inlineStr\"><is><t>" + rows[r][c] + "</t></is></c>";
        x += "</row>";
    }
    return x + "</sheetData></worksheet>";
}

inline const std::vector<std::string> kHeader = {"ID",     "路由Name", "路由Path", "是否隐藏",
                                                 "父节点", "排序",     "文件名称"};

// Peak resident memory of this process, in bytes.
inline long PeakRss() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss * 1024L;
}

class ExcelEndpoints : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>();
        excel_ = dir_->path() / "excel";
        fs::create_directories(excel_);
        global::UpdateConfig([&](config::Server& s) { s.excel.dir = excel_.string() + "/"; });
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
        router::example::ExcelRouter().InitExcelRouter(engine_, initialize::ProcessAssembly().apis.example);
    }

    EnvelopeAnswer Call(const std::string& method, const std::string& target, const json& body = nullptr) {
        return testsupport::CallEngine(engine_, method, target, body);
    }

    // POST /excel/importExcel with `content` as the form file of field `field`.
    EnvelopeAnswer Import(const std::string& content, const std::string& field = "file") {
        const std::string boundary = "----excel-test-boundary-7d1f";
        http::LocalRequest r;
        r.method = "POST";
        r.target = "/excel/importExcel";
        r.headers.Add("Content-Type", "multipart/form-data; boundary=" + boundary);
        r.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
                 "\"; filename=\"menus.xlsx\"\r\nContent-Type: "
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\r\n\r\n" +
                 content + "\r\n--" + boundary + "--\r\n";
        EnvelopeAnswer a;
        a.raw = engine_.Perform(r);
        a.status = a.raw.status;
        json j = json::parse(a.raw.body, nullptr, false);
        if (j.is_object()) {
            a.code = j.value("code", -1);
            a.data = j["data"];
            a.msg = j.value("msg", "");
        }
        return a;
    }

    // Error-log lines that start with `message`.
    std::vector<std::string> Logged(const std::string& message) {
        std::vector<std::string> out;
        for (const auto& l : log_->Lines())
            if (l.starts_with(message)) out.push_back(l);
        return out;
    }

    std::unique_ptr<testsupport::TempDir> dir_;
    fs::path excel_;
    std::shared_ptr<testsupport::ErrorLog> log_;
    http::Engine engine_;
};

}  // namespace exceltest
